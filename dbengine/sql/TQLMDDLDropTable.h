#pragma once

#include "dbengine/sql/TQLMDDLTableManipulation.h"

// DROP TABLE [MEMORY] name [CASCADE | RESTRICT]. A missing table is no
// error; CASCADE also drops the partner tables' foreign keys to it.
class TQLMDDLDropTable : public TQLMDDLTableManipulation {
public:
    using TQLMDDLTableManipulation::TQLMDDLTableManipulation;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    bool Cascade = false;
};
