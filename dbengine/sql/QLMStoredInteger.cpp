#include "dbengine/sql/QLMStoredInteger.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMVariant.h"

#include <cstring>

namespace {

template <class T>
int64_t Stored(const TQLMVariant& value) {
    T stored;
    std::memcpy(&stored, value.Data(), sizeof stored);
    return static_cast<int64_t>(stored);
}

} // namespace

bool ReadStoredInteger(const TQLMVariant& value, int64_t& result) {
    const int type = value.DataType();
    if (value.IsNull() || type < bftSignedInt8 || type > bftUnsignedInt32 ||
        value.DataSize() != GetValueSize(type, 0))
        return false;
    switch (type) {
    case bftSignedInt8:
        result = Stored<int8_t>(value);
        break;
    case bftSignedInt16:
        result = Stored<int16_t>(value);
        break;
    case bftSignedInt32:
        result = Stored<int32_t>(value);
        break;
    case bftSignedInt64:
        result = Stored<int64_t>(value);
        break;
    case bftUnsignedInt8:
        result = Stored<uint8_t>(value);
        break;
    case bftUnsignedInt16:
        result = Stored<uint16_t>(value);
        break;
    default:
        result = Stored<uint32_t>(value);
        break;
    }
    return true;
}
