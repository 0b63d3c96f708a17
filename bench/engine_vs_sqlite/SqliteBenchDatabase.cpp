/*
 * Wraps one SQLite connection and its prepared statements so that each failing open, exec, prepare
 * or step throws std::runtime_error with SQLite's own message appended. The database object owns
 * the connection, and each Statement holds a reference to it, so statements must be destroyed
 * before their database. Callers chain Bind calls and then Step or Run, and a statement that has
 * reached its end is reset and ready for new bindings.
 */
#include "SqliteBenchDatabase.h"

#include <sqlite3.h>
#include <stdexcept>

namespace bench {

SqliteBenchDatabase::SqliteBenchDatabase(const std::filesystem::path& folder) {
    // Fail reads its message from db_, which sqlite3_open fills in on most failures, so the thrown
    // text can still say why the open failed.
    if (sqlite3_open((folder / "bench.db").c_str(), &db_) != SQLITE_OK)
        Fail("open");
}

SqliteBenchDatabase::~SqliteBenchDatabase() {
    sqlite3_close(db_);
}

void SqliteBenchDatabase::Fail(const std::string& what) const {
    throw std::runtime_error("SQLite " + what + ": " + sqlite3_errmsg(db_));
}

void SqliteBenchDatabase::Execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(sql);
}

SqliteBenchDatabase::Statement::Statement(SqliteBenchDatabase& database, const std::string& sql)
    : database_(database) {
    if (sqlite3_prepare_v2(database.db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
        database.Fail(sql);
}

SqliteBenchDatabase::Statement::~Statement() {
    sqlite3_finalize(statement_);
}

SqliteBenchDatabase::Statement& SqliteBenchDatabase::Statement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

SqliteBenchDatabase::Statement& SqliteBenchDatabase::Statement::Bind(int index,
                                                                     const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before Step
    // runs, and the explicit length keeps any embedded zero bytes.
    sqlite3_bind_text(statement_, index, text.c_str(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

SqliteBenchDatabase::Statement& SqliteBenchDatabase::Statement::BindBlob(int index,
                                                                         const std::string& bytes) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

bool SqliteBenchDatabase::Statement::Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    // The statement is reset on done and on error alike so that the next Bind and Step start a
    // fresh run, and reset keeps the existing bindings.
    sqlite3_reset(statement_);
    if (result != SQLITE_DONE)
        database_.Fail("step");
    return false;
}

void SqliteBenchDatabase::Statement::Run() {
    while (Step()) {
    }
}

int64_t SqliteBenchDatabase::Statement::Integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteBenchDatabase::Statement::Bytes(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    // A NULL column or a zero-length blob gives a null pointer, which is returned here as an empty
    // string.
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), size) : std::string();
}

} // namespace bench
