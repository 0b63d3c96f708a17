#pragma once

#include <cstdint>

// Addresses one row: the page that holds it and the row's item number on
// that page. Stored packed in 6 bytes; -1 / -1 marks a record without a row.
#pragma pack(push, 1)
struct TQLMRecordID {
    int32_t PageNo = -1;
    uint16_t PageItemNo = 0xFFFF;

    friend bool operator==(const TQLMRecordID&, const TQLMRecordID&) = default;
};
#pragma pack(pop)

static_assert(sizeof(TQLMRecordID) == 6);
