#include "dbengine/base/QLMStoredCopy.h"

#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"

namespace {

template <class T>
T LoadCopiedValue(const uint8_t* from) noexcept {
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

template <class T>
void StoreCopiedValue(uint8_t* to, T value) noexcept {
    std::memcpy(to, &value, sizeof value);
}

} // namespace

void QLMStoredCopyDetail::CopyText(const uint8_t* from, uint8_t* to, size_t size) noexcept {
    if (size == 0)
        return;
    const size_t length = strnlen(reinterpret_cast<const char*>(from), size - 1);
    std::memmove(to, from, length);
    std::memset(to + length, 0, size - length);
}

// The value read as the dataset reads it and written back as it writes it:
// the same conversions, so the same bytes also where they are not the ones
// read (a date marked as none, a time past midnight).
void QLMStoredCopyDetail::CopyConverted(TQLMStoredCopy copy, const uint8_t* from, uint8_t* to) {
    switch (copy) {
    case TQLMStoredCopy::Logical:
        StoreCopiedValue<int16_t>(to, LoadCopiedValue<int16_t>(from) != 0 ? -1 : 0);
        return;
    case TQLMStoredCopy::Date:
        StoreCopiedValue(
            to, DateTimeToNativeDate(NativeDateToDateTime(LoadCopiedValue<int32_t>(from))));
        return;
    case TQLMStoredCopy::Time:
        StoreCopiedValue(
            to, DateTimeToNativeTime(NativeTimeToDateTime(LoadCopiedValue<int32_t>(from))));
        return;
    case TQLMStoredCopy::DateTime:
        StoreCopiedValue(to, DateTimeToNativeDateTime(NativeDateTimeToDateTime(
                                 LoadCopiedValue<TQLMNativeDateTime>(from))));
        return;
    default:
        return;
    }
}
