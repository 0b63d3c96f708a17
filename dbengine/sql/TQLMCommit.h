#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

// COMMIT [NOFLUSH]: commits the query's database's transaction, flushing
// the file to disk unless NOFLUSH follows.
class TQLMCommit : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    bool Flush = true;
};
