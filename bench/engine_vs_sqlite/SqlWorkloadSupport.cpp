/*
 * Row check and table loading out of line: the engine side creates the table and appends its rows
 * through SqlTextEngine::Load, while the SQLite side runs one literal INSERT per row inside a
 * single transaction.
 */
#include "SqlWorkloadSupport.h"

#include <stdexcept>

namespace bench {

void Expect(int64_t got, int64_t wanted, const std::string& what) {
    if (got != wanted)
        throw std::runtime_error(what + ": " + std::to_string(got) + " rows, expected " +
                                 std::to_string(wanted));
}

void Load(SqlTextEngine& db, const TableData& table) {
    db.Execute(table.create);
    db.Load(table.name, table.rows);
}

void Load(SqlTextSqlite& db, const TableData& table) {
    db.Execute(table.create);
    db.Execute("BEGIN");
    for (const auto& row : table.rows) {
        std::string values;
        for (const TVariant& value : row) {
            values += values.empty() ? "" : ", ";
            // Strings are quoted and other values written as their text, e.g. {3, 3, 3, "name3"}
            // becomes VALUES (3, 3, 3, 'name3').
            values += value.GetKind() == TVariant::Kind::String ? "'" + value.AsString() + "'"
                                                                : value.AsString();
        }
        db.Execute("INSERT INTO " + table.name + " VALUES (" + values + ")");
    }
    db.Execute("COMMIT");
}

} // namespace bench
