// SQLite driven through SQL text: a database file "sql.db" in a folder, in
// SQLite's default mode (rollback journal, full sync).
#pragma once

#include "RowTexts.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TVariant;
struct sqlite3;
struct sqlite3_stmt;

namespace bench {

class SqlTextSqlite {
public:
    explicit SqlTextSqlite(const std::filesystem::path& folder);
    ~SqlTextSqlite();
    SqlTextSqlite(const SqlTextSqlite&) = delete;
    SqlTextSqlite& operator=(const SqlTextSqlite&) = delete;

    // Runs one statement to its end; the rows it changed.
    int64_t Execute(const std::string& sql);
    // Steps through every row of the statement's result; the row count.
    int64_t Rows(const std::string& sql);
    // Appends the rows to the table in one transaction through a prepared
    // INSERT (set-up).
    void Load(const std::string& table, const std::vector<std::vector<TVariant>>& rows);

    // A statement's result held open, as SqlTextEngine::Result: Count
    // prepares it and steps through every row; Read runs it again from the
    // start, reading each row's texts; Close finalizes it.
    class Result {
    public:
        Result(SqlTextSqlite& db, std::string sql);
        ~Result();
        Result(const Result&) = delete;
        Result& operator=(const Result&) = delete;

        int64_t Count();
        void Read(const RowVisitor& visit);
        void Close();

    private:
        int64_t Step(const RowVisitor* visit);

        SqlTextSqlite& db_;
        std::string sql_;
        sqlite3_stmt* statement_ = nullptr;
    };

private:
    [[noreturn]] void Fail(const std::string& sql) const;

    sqlite3* db_ = nullptr;
};

} // namespace bench
