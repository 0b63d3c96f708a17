#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

// START TRANSACTION: starts a transaction on the query's database.
class TQLMStartTransaction : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;
};
