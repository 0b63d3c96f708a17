#pragma once

#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>

// A saved cursor position: the before-first and after-last flags and the
// record ID. Transactions save one per cursor when they start and put them
// back on rollback.
#pragma pack(push, 1)
struct TQLMCursorPosition {
    uint8_t BeforeFirst = 0;
    uint8_t AfterLast = 0;
    TQLMRecordID RecordID;

    friend bool operator==(const TQLMCursorPosition&, const TQLMCursorPosition&) = default;
};
#pragma pack(pop)

static_assert(sizeof(TQLMCursorPosition) == 8);
