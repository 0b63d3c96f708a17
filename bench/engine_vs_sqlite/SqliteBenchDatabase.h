// A SQLite database file "bench.db" in a folder, in SQLite's default mode
// (rollback journal, full sync), with prepared statements that reset
// themselves between uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

class SqliteBenchDatabase {
public:
    explicit SqliteBenchDatabase(const std::filesystem::path& folder);
    ~SqliteBenchDatabase();
    SqliteBenchDatabase(const SqliteBenchDatabase&) = delete;
    SqliteBenchDatabase& operator=(const SqliteBenchDatabase&) = delete;

    void Execute(const std::string& sql);

    // A prepared statement: bind integers from 1 on, Step until false.
    class Statement {
    public:
        Statement(SqliteBenchDatabase& database, const std::string& sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        Statement& Bind(int index, int64_t value);
        Statement& Bind(int index, const std::string& text);
        Statement& BindBlob(int index, const std::string& bytes);
        // True while a row is there; at the end the statement is reset.
        bool Step();
        // Runs it to the end.
        void Run();
        int64_t Integer(int column) const;
        // The bytes of a BLOB (or any) column of the current row.
        std::string Bytes(int column) const;

    private:
        SqliteBenchDatabase& database_;
        sqlite3_stmt* statement_ = nullptr;
    };

private:
    [[noreturn]] void Fail(const std::string& what) const;

    sqlite3* db_ = nullptr;
};

} // namespace bench
