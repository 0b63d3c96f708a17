/*
 * Drives SQLite through its C API, with one connection per object. Execute runs SQL text, and Load
 * appends rows through one prepared INSERT between BEGIN and COMMIT. A Result's Count prepares and
 * steps its statement, Read resets it and steps it again, and Close finalizes it. Every failure
 * becomes a std::runtime_error with up to 80 characters of the SQL and SQLite's message.
 */
#include "SqlTextSqlite.h"

#include "platform/data/TVariant.h"

#include <memory>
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
    // sqlite3_changes reports the last statement completed; for a single UPDATE or DELETE that is
    // its changed row count.
    return sqlite3_changes(db_);
}

int64_t SqlTextSqlite::Rows(const std::string& sql) {
    Result result(*this, sql);
    const int64_t rows = result.Count();
    result.Close();
    return rows;
}

void SqlTextSqlite::Load(const std::string& table, const std::vector<std::vector<TVariant>>& rows) {
    if (rows.empty())
        return;
    // The placeholder count comes from the first row, so every row must have that many values; an
    // empty list returned above, as it has no first row.
    std::string marks;
    for (size_t i = 0; i < rows.front().size(); ++i)
        marks += i == 0 ? "?" : ", ?";
    const std::string sql = "INSERT INTO " + table + " VALUES (" + marks + ")";
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK)
        Fail(sql);
    // Owning the statement finalizes it even when Fail throws partway through the load.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(insert, sqlite3_finalize);
    Execute("BEGIN");
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            switch (row[i].GetKind()) {
            case TVariant::Kind::Null:
                sqlite3_bind_null(insert, column);
                break;
            case TVariant::Kind::Float:
                sqlite3_bind_double(insert, column, row[i].AsFloat());
                break;
            case TVariant::Kind::String: {
                const std::string text = row[i].AsString();
                sqlite3_bind_text(insert, column, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
                break;
            }
            // Integers and every other remaining kind are bound as 64-bit integers.
            default:
                sqlite3_bind_int64(insert, column, row[i].AsInt64());
            }
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            Fail(sql);
        // Reset lets the same statement run again for the next row, whose values overwrite these
        // bindings.
        sqlite3_reset(insert);
    }
    Execute("COMMIT");
}

SqlTextSqlite::Result::Result(SqlTextSqlite& db, std::string sql) : db_(db), sql_(std::move(sql)) {}

SqlTextSqlite::Result::~Result() {
    Close();
}

int64_t SqlTextSqlite::Result::Count() {
    if (sqlite3_prepare_v2(db_.db_, sql_.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
        db_.Fail(sql_);
    return Step(nullptr);
}

void SqlTextSqlite::Result::Read(const RowVisitor& visit) {
    sqlite3_reset(statement_);
    Step(&visit);
}

int64_t SqlTextSqlite::Result::Step(const RowVisitor* visit) {
    RowTexts row(static_cast<size_t>(sqlite3_column_count(statement_)));
    int64_t rows = 0;
    int status;
    while ((status = sqlite3_step(statement_)) == SQLITE_ROW) {
        ++rows;
        if (!visit)
            continue;
        for (size_t i = 0; i < row.size(); ++i) {
            const unsigned char* text = sqlite3_column_text(statement_, static_cast<int>(i));
            // A NULL column reads as an empty text.
            row[i] = text ? reinterpret_cast<const char*>(text) : "";
        }
        (*visit)(row);
    }
    if (status != SQLITE_DONE)
        db_.Fail(sql_);
    return rows;
}

void SqlTextSqlite::Result::Close() {
    // Finalizing a null statement is a no-op in SQLite, so Close may run twice, as happens when
    // Rows closes and then the destructor does.
    sqlite3_finalize(statement_);
    statement_ = nullptr;
}

} // namespace bench
