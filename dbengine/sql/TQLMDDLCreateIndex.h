#pragma once

#include "dbengine/sql/TQLMIndexField.h"
#include "dbengine/sql/TQLMSQLCommand.h"

#include <string>
#include <vector>

// CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON [MEMORY] table
// "(" column [ASC | DESC] [CASE | NOCASE] {"," ...} ")". A PASSWORD item
// is read and kept; tables have no index passwords.
class TQLMDDLCreateIndex : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    bool Unique = false;
    bool IfNotExists = false;
    std::string IndexName;
    std::string TableName;
    std::string Password;
    std::vector<TQLMIndexField> Fields;

private:
    void ParseItems();
};
