#pragma once

#include <cstdint>

// Where one index column's part lies in a key and in a record buffer, and
// how it compares.
struct TQLMBTreeKeyColumn {
    int32_t KeyOffset = 0;    // of the part's null flag in the key
    int32_t BufferOffset = 0; // of the value in the memory record buffer
    int32_t FieldNo = 0;      // the bit of its null flag in the record's null bitmap
    int32_t PartSize = 0;     // full value size + 1
    uint8_t DataType = 0;     // base data type
    bool Descending = false;
    bool CaseInsensitive = false;
    // A MEMO or WIDEMEMO column ordered by the texts its places lead to.
    bool ByText = false;
    // Its place among the columns ordered by texts (0 first), -1 for others.
    int32_t TextNo = -1;
    // A BLOB, MEMO or WIDEMEMO column of 8 bytes: a slot that may mark its
    // value as held in memory (QLMBlobSlot.h).
    bool BlobSlot = false;
};
