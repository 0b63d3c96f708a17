#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "platform/data/DataTypes.h"

#include <cstdint>
#include <string>

class TQLMCursor;
class TQLMDataSet;

// Reads the rows that follow the one a table (any engine dataset) stands on
// with the table's own cursor, below the table: each step is the cursor's
// step, as the table's would be, into a row buffer of the step's own,
// without the table's buffers, field values and scroll work. The table
// keeps its row: it places its cursor on that row again before its next
// move. The cursor's record buffer is given back after each step.
class TQLMCursorRowStep {
public:
    // On the row the table stands on; the table is browsing a row.
    explicit TQLMCursorRowStep(TQLMDataSet& table);
    TQLMCursorRowStep(const TQLMCursorRowStep&) = delete;
    TQLMCursorRowStep& operator=(const TQLMCursorRowStep&) = delete;

    // The bytes of the next row in the cursor's order, valid until the next
    // step; null past the last row. A row that cannot be read raises as the
    // table's move would (10026).
    const uint8_t* Next();
    // The row read last (at first the table's), to move the table onto.
    TBookmark Bookmark() const;

private:
    TQLMCursor& cursor_;
    TQLMRecordID current_;
    std::string row_;
};
