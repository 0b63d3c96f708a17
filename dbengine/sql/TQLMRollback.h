#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

// ROLLBACK: rolls the query's database's transaction back.
class TQLMRollback : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;

    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;
};
