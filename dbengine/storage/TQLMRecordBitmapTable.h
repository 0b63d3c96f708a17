#pragma once

#include <cstdint>

// What a record bitmap needs of the table whose records it holds: the
// table's order of record IDs and its stored record count. The table kinds
// provide it.
class TQLMRecordBitmapTable {
public:
    virtual ~TQLMRecordBitmapTable() = default;

    // Record IDs of a memory table compare by page number only, those of a
    // temporary table as one 48-bit number; others by page, then item number.
    virtual bool IsMemoryTable() const = 0;
    virtual bool IsTemporaryTable() const = 0;
    virtual int64_t GetPhysicalRecordCount() = 0;
};
