/*
 * Raises the invalid lock type error under the caller's native error code, for Count.
 */
#include "dbengine/storage/TQLMTableLockCounters.h"

#include "dbengine/base/EQLMException.h"

void TQLMTableLockCounters::RaiseInvalidType(int lockType, int32_t nativeError) {
    throw EQLMException::CreateFmt(nativeError, "Error - invalid lock type = %d", {lockType});
}
