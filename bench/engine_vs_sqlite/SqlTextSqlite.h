// SQLite driven through SQL text: a database file "sql.db" in a folder, in
// SQLite's default mode (rollback journal, full sync).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct sqlite3;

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

private:
    [[noreturn]] void Fail(const std::string& sql) const;

    sqlite3* db_ = nullptr;
};

} // namespace bench
