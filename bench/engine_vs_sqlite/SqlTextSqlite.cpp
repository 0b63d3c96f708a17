#include "SqlTextSqlite.h"

#include <sqlite3.h>
#include <stdexcept>

namespace bench {

SqlTextSqlite::SqlTextSqlite(const std::filesystem::path& folder) {
    if (sqlite3_open((folder / "sql.db").string().c_str(), &db_) != SQLITE_OK)
        Fail("open");
}

SqlTextSqlite::~SqlTextSqlite() {
    sqlite3_close(db_);
}

void SqlTextSqlite::Fail(const std::string& sql) const {
    throw std::runtime_error("sqlite: " + sql.substr(0, 80) + ": " + sqlite3_errmsg(db_));
}

int64_t SqlTextSqlite::Execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(sql);
    return sqlite3_changes(db_);
}

int64_t SqlTextSqlite::Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        Fail(sql);
    int64_t rows = 0;
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(statement);
    if (status != SQLITE_DONE)
        Fail(sql);
    return rows;
}

} // namespace bench
