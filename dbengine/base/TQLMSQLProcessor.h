#pragma once

#include "dbengine/base/TQLMSQLParams.h"

#include <cstdint>
#include <string>
#include <string_view>

class TQLMCursor;
class TQLMQuery;

// Base of the SQL processor that a query component runs. The component sets
// the text and the flags and refills the parameter list before each run;
// afterwards it reads the read-only flag and the rows affected.
class TQLMSQLProcessor {
public:
    explicit TQLMSQLProcessor(TQLMQuery* query) : Query(query) {}
    TQLMSQLProcessor(const TQLMSQLProcessor&) = delete;
    TQLMSQLProcessor& operator=(const TQLMSQLProcessor&) = delete;
    virtual ~TQLMSQLProcessor() = default;

    // Runs the text; the result cursor of the last statement, or nullptr when
    // it returns no rows. The processor keeps the cursor until its next run or
    // its destruction. The base sets RowsAffected to 0 and returns nullptr.
    virtual TQLMCursor* Execute();
    // Runs Execute and leaves its result unused.
    void ExecSQL() { Execute(); }
    void SetSQLText(std::string_view text) { SQLText = text; }

    TQLMQuery* Query; // not owned
    bool ReadOnlyResult = false;
    bool RequestLive = false;
    bool InMemory = false;
    int64_t RowsAffected = 0;
    std::string SQLText;
    TQLMSQLParams Params;
};
