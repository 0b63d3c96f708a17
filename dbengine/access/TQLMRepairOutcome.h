#pragma once

#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A run of rows of a table that a repair could not read at all (a page of
// rows lost, say): the rows that a walk of the old table without an index
// meets after the row at `After` and before the row at `Before`, both of
// which it read; none for `After` when the run starts at the table's first
// row, none for `Before` when it ends at its last. A file copied from the
// old one before it was damaged holds the same rows at the same places.
struct TQLMRowsNotRead {
    std::optional<TQLMRecordID> After;
    std::optional<TQLMRecordID> Before;
};

// What a repair did with one table of the old database.
struct TQLMTableRepairOutcome {
    std::string TableName;
    // The table is in the repaired database; false when it could not be
    // opened or made again (the log says why) and is left out.
    bool Kept = false;
    // The rows the old table counted, and how many of them the repaired
    // table holds (0 and 0 for a table left out).
    int64_t RowCount = 0;
    int64_t RowsKept = 0;
    // Where the rows left out lay in the old table: each row that was read
    // but left out (a value of it cannot be read, or the new table refused
    // it), and the run of rows that could not be read, when there is one.
    std::vector<TQLMRecordID> RowsLeftOut;
    std::optional<TQLMRowsNotRead> RowsNotRead;
};

// What a repair of a disk database did, handed to its caller as a value;
// the repair's log says the same in words, for people.
struct TQLMRepairOutcome {
    // One for each table repaired, in the order of the repair; a repair that
    // failed as a whole stops at the table it failed on, which has none.
    std::vector<TQLMTableRepairOutcome> Tables;
    // Why the repair as a whole failed, as the log's last line says it; ""
    // when it did not.
    std::string Failure;
};
