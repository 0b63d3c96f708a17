/*
 * Reads a non-null integer variant of the types bftSignedInt8 through bftUnsignedInt32 whose size
 * matches its type; otherwise result is left untouched.
 */
#include "dbengine/sql/QLMStoredInteger.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMVariant.h"

bool ReadStoredInteger(const TQLMVariant& value, int64_t& result) {
    const int type = value.DataType();
    if (value.IsNull() || type < bftSignedInt8 || type > bftUnsignedInt32 ||
        value.DataSize() != GetValueSize(type, 0))
        return false;
    result = LoadStoredInteger(type, value.Data());
    return true;
}
