#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/QLMLockTypes.h"

#include <cstdint>

// How many locks of each type a session holds on one table, and its record
// lock there (27 bytes, packed).
#pragma pack(push, 1)
struct TQLMTableLockCounters {
    int32_t XCount = 0;
    int32_t ISCount = 0;
    int32_t SCount = 0;
    int32_t IRWCount = 0;
    int32_t RWCount = 0;
    uint8_t RecordLocked = 0;
    TQLMRecordID LockedRecord;

    // The counter of a lock type; another code raises "Error - invalid lock
    // type" with `nativeError`. Inline: every read of a table counts a lock
    // and gives it back.
    int32_t& Count(int lockType, int32_t nativeError) {
        switch (lockType) {
        case ltIS:
            return ISCount;
        case ltS:
            return SCount;
        case ltIRW:
            return IRWCount;
        case ltRW:
            return RWCount;
        case ltX:
            return XCount;
        default:
            RaiseInvalidType(lockType, nativeError);
        }
    }
    int32_t Count(int lockType, int32_t nativeError) const {
        return const_cast<TQLMTableLockCounters*>(this)->Count(lockType, nativeError);
    }
    bool AllZero() const noexcept {
        return XCount == 0 && ISCount == 0 && SCount == 0 && IRWCount == 0 && RWCount == 0;
    }

private:
    [[noreturn]] static void RaiseInvalidType(int lockType, int32_t nativeError);
};
#pragma pack(pop)

static_assert(sizeof(TQLMTableLockCounters) == 27);
