#pragma once

#include <map>
#include <string>

class TQLMDatabase;
class TQLMTable;

// Whether the tables of the backup database read whole: every row in the
// order of storage with each of its values (BLOBs included), then every
// index from its first entry to its last, with as many entries as the table
// has rows. A write that failed part way (a full card, an I/O error) can
// leave a table that opens but fails part way through its rows or its
// index; the journal of the copies knows nothing of it.
class TBackupTableCheck {
public:
    // On the open or closed backup database component.
    explicit TBackupTableCheck(TQLMDatabase& database);

    // Why the table does not read whole; "" when it does.
    std::string Damage(const std::string& tableName);
    // Each table of the database that does not read whole, with why.
    std::map<std::string, std::string> DamagedTables();

private:
    // Rows found by a walk from the first row to the last in the table's
    // current order, each value read when `values` is set.
    static int Walk(TQLMTable& table, bool values);

    TQLMDatabase& database_;
};
