#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

#include <memory>
#include <string>

class TQLMSQLSelect;

// DELETE FROM table reference ... [WHERE condition]: everything a query
// allows from FROM on. The rows are found by a live SELECT * and deleted in
// one operation when the database has no delete events, otherwise one by
// one.
class TQLMSQLDelete : public TQLMSQLCommand {
public:
    TQLMSQLDelete(TQLMLexer& lexer, TQLMQuery* query);
    ~TQLMSQLDelete() override;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    std::unique_ptr<TQLMSQLSelect> Select;
};
