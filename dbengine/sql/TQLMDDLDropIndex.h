#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

#include <string>

// DROP INDEX [IF EXISTS] [MEMORY] table "." index [PASSWORD 'text'].
class TQLMDDLDropIndex : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    bool IfExists = false;
    std::string TableName;
    std::string IndexName;
    std::string Password;
};
