/*
 * Turns each grouped value into bytes that sort under plain byte comparison exactly as the values
 * do, so that several columns' keys can be appended one after another into one string. Takes and
 * TakesByText decide which column types can be encoded at all, and Append adds one value. Each
 * value starts with a marker byte, 0 for NULL and 1 otherwise, followed by an encoding for its
 * type. Texts go through the collation's sort key. Integers become sign-flipped 64-bit big-endian
 * numbers, and dates and times 32-bit ones. Floating values become reordered bit patterns.
 */
#include "dbengine/sql/TQLMGroupKey.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMVariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// The value's bytes as the type stores them; zeros past a short buffer.
template <class T>
T Load(const uint8_t* data, size_t size) {
    T value{};
    std::memcpy(&value, data, std::min(sizeof value, size));
    return value;
}

// Writes the low `bytes` bytes of `bits`, most significant first; for example, bits 0x0102 with
// bytes 2 gives 0x01 then 0x02.
void AppendBigEndian(uint64_t bits, size_t bytes, std::string& out) {
    for (size_t i = bytes; i-- > 0;)
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// A signed number with its sign bit turned: the bytes order as the numbers.
void AppendSigned(int64_t value, std::string& out) {
    // For example, -1 becomes 0x7FFF…FF and 0 becomes 0x8000…00, so every negative number's bytes
    // come before every non-negative number's.
    AppendBigEndian(static_cast<uint64_t>(value) ^ (uint64_t{1} << 63), 8, out);
}

void AppendSigned32(int32_t value, std::string& out) {
    AppendBigEndian(static_cast<uint32_t>(value) ^ (uint32_t{1} << 31), 4, out);
}

// Negative numbers with every bit turned, the others with the sign bit: the
// bytes order as the numbers. -0 is 0, and every NaN goes last, alike, as
// the engine's comparison has them.
void AppendFloat(double value, std::string& out) {
    if (std::isnan(value)) {
        AppendBigEndian(~uint64_t{0}, 8, out);
        return;
    }
    // -0 compares equal to 0, so this turns it into +0 and both give the same bytes.
    if (value == 0)
        value = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // For example, -1.0 (0xBFF0…) turns into 0x400F…, 0 into 0x8000…, and 1.0 into 0xBFF0….
    // Negatives of larger size get smaller bytes, and the all-ones NaN pattern lies above
    // +infinity's 0xFFF0….
    bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    AppendBigEndian(bits, 8, out);
}

} // namespace

bool TQLMGroupKey::Takes(int advancedType) {
    // Only the BLOB types holding text are taken, and they are checked before the base-type
    // switch.
    if (IsBLOBAdvancedFieldType(advancedType))
        return TakesByText(advancedType);
    switch (AdvancedToBaseFieldType(advancedType)) {
    case bftExtended:
    case bftBytes:
    case bftVarBytes:
    case bftUnknown:
        return false;
    default:
        return true;
    }
}

bool TQLMGroupKey::TakesByText(int advancedType) {
    if (!IsBLOBAdvancedFieldType(advancedType))
        return false;
    const int base = AdvancedToBaseFieldType(advancedType);
    return base == bftMemo || base == bftWideMemo;
}

void TQLMGroupKey::Append(const TQLMVariant& value, std::string& out) {
    // The marker puts NULL before any value and keeps each column's bytes apart from the next
    // column's.
    if (value.IsNull()) {
        out.push_back(0);
        return;
    }
    out.push_back(1);
    const auto* data = static_cast<const uint8_t*>(value.Data());
    const auto size = static_cast<size_t>(value.DataSize());
    switch (value.DataType()) {
    case bftChar:
    case bftString:
    case bftMemo:
        TQLMCollation::AppendSortKey({reinterpret_cast<const char*>(data), size}, out);
        return;
    case bftWideChar:
    case bftWideString:
    case bftWideMemo:
        // The size is in bytes, so size / 2 gives the count of two-byte characters.
        TQLMCollation::AppendSortKeyWide(data, size / 2, out);
        return;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
        // All these integer types fit in int64 and share one encoding; a buffer shorter than the
        // type's width encodes as 0.
        AppendSigned(size >= static_cast<size_t>(IntegerTypeWidth(value.DataType()))
                         ? LoadStoredInteger(value.DataType(), data)
                         : 0,
                     out);
        return;
    case bftDate:
    case bftTime:
        AppendSigned32(Load<int32_t>(data, size), out);
        return;
    // The date is written before the time, so the date decides the order first.
    case bftDateTime: {
        const auto stamp = Load<TQLMNativeDateTime>(data, size);
        AppendSigned32(stamp.Date, out);
        AppendSigned32(stamp.Time, out);
        return;
    }
    case bftLogical:
        // Every nonzero stored value becomes 1, so all true values make one group.
        out.push_back(Load<int16_t>(data, size) != 0 ? 1 : 0);
        return;
    case bftSingle:
        AppendFloat(Load<float>(data, size), out);
        return;
    case bftFloat:
    case bftCurrency:
        AppendFloat(Load<double>(data, size), out);
        return;
    default:
        // Any other data type is rejected with error 30047, which names the type.
        throw EQLMException::CreateFmt(30047, "Unknown DataType: '%s'",
                                       {BaseFieldTypeToName(value.DataType())});
    }
}
