#pragma once

#include "dbengine/sql/TQLMDDLTableManipulation.h"

// CREATE TABLE [MEMORY] name "(" columns and keys ")": a new table with the
// columns' definitions, the primary key's index, one unique index per
// UNIQUE column and the foreign keys. A table of that name that exists is
// refused (30247).
class TQLMDDLCreateTable : public TQLMDDLTableManipulation {
public:
    using TQLMDDLTableManipulation::TQLMDDLTableManipulation;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;
};
