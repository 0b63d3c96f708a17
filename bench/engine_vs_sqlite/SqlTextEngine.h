// Our engine driven through SQL text, as an application drives it: a disk
// database file "sql.adb" in a folder, opened through a database component,
// and statements run through the query component.
#pragma once

#include "RowTexts.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TQLMDatabase;
class TQLMQuery;
class TVariant;

namespace bench {

class SqlTextEngine {
public:
    // A non-empty password makes the file encrypted (Rijndael, 128 bits).
    explicit SqlTextEngine(const std::filesystem::path& folder, const std::string& password = "");
    ~SqlTextEngine();
    SqlTextEngine(const SqlTextEngine&) = delete;
    SqlTextEngine& operator=(const SqlTextEngine&) = delete;

    // Runs statements without a result; the rows they affected.
    int64_t Execute(const std::string& sql);
    // Opens the query and reads every row of its result; the row count.
    int64_t Rows(const std::string& sql);
    // Appends the rows to the table in one transaction (set-up, not SQL).
    void Load(const std::string& table, const std::vector<std::vector<TVariant>>& rows);
    // A prepared statement on the database; its parameters are set by number.
    std::unique_ptr<TQLMQuery> Prepare(const std::string& sql);
    void StartTransaction();
    void Commit();

    // A query's result held open: Count opens it and steps through every row
    // (the work a measured part times, as Rows does but for the close);
    // Read then goes through its rows once more from the first, for a check
    // outside the measured part; Close closes it (also at destruction).
    class Result {
    public:
        Result(SqlTextEngine& db, std::string sql);
        ~Result();
        Result(const Result&) = delete;
        Result& operator=(const Result&) = delete;

        int64_t Count();
        void Read(const RowVisitor& visit);
        void Close();

    private:
        std::string sql_;
        std::unique_ptr<TQLMQuery> query_;
    };

private:
    std::unique_ptr<TQLMDatabase> database_;
};

} // namespace bench
