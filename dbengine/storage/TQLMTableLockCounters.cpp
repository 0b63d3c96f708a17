#include "dbengine/storage/TQLMTableLockCounters.h"

#include "dbengine/base/EQLMException.h"

int32_t& TQLMTableLockCounters::Count(int lockType, int32_t nativeError) {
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
        throw EQLMException::CreateFmt(nativeError, "Error - invalid lock type = %d", {lockType});
    }
}

int32_t TQLMTableLockCounters::Count(int lockType, int32_t nativeError) const {
    return const_cast<TQLMTableLockCounters*>(this)->Count(lockType, nativeError);
}

bool TQLMTableLockCounters::AllZero() const noexcept {
    return XCount == 0 && ISCount == 0 && SCount == 0 && IRWCount == 0 && RWCount == 0;
}
