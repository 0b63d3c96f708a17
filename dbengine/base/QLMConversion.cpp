/*
 * Converts and compares raw value buffers across the engine's base field types 1-24.
 * ConvertDataBuffer hands the buffer to Convert, which reads it by source type into a native value
 * (narrow or wide text, int64, double or extended, date, time, date-time, logical, currency). A
 * From* function then builds a fresh TQLMMemoryBlock in the target's layout. Unsupported pairs
 * throw the local ENotSupported, which ConvertDataBuffer turns into a cast error.
 * CompareValueBuffersEx compares equal types directly; otherwise it takes the common type from
 * kCommonType, compares two integers as int64, or converts one or both sides to the common type
 * first. Throughout, a buffer size below zero means the size is not known and is not checked.
 */
#include "dbengine/base/QLMConversion.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMExtended.h"
#include "dbengine/base/TQLMFormatSettings.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Rows are the left type, columns the right type, both 1-24. Two groups of
// entries differ from a plain "wider type wins" rule on purpose:
// - CURRENCY on the left combines with any number as CURRENCY, so that
//   1.5 never equals 1 and the order of the operands does not matter;
// - signed 8- and 16-bit integers on the left combine with WORD and
//   CARDINAL in the signed type that holds both, as they do on the right.
constexpr uint8_t kCommonType[24][24] = {
    /*  1 */ {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 15, 16, 17, 0, 1, 2, 1, 1, 0, 0},
    /*  2 */ {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 15, 16, 17, 0, 1, 2, 2, 2, 0, 0},
    /*  3 */ {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 15, 16, 17, 0, 1, 2, 3, 3, 0, 0},
    /*  4 */ {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 15, 16, 17, 0, 1, 2, 4, 4, 0, 0},
    /*  5 */ {1, 2, 3, 4, 5, 6, 7, 8, 6, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0, 0},
    /*  6 */ {1, 2, 3, 4, 6, 6, 7, 8, 6, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0, 0},
    /*  7 */ {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0},
    /*  8 */ {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0},
    /*  9 */ {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0},
    /* 10 */ {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0, 0},
    /* 11 */ {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0, 0},
    /* 12 */ {1,  2,  3,  4,  12, 12, 12, 12, 12, 12, 12, 12,
              13, 14, 15, 16, 17, 0,  0,  0,  12, 22, 0,  0},
    /* 13 */ {1,  2,  3,  4,  13, 13, 13, 13, 13, 13, 13, 13,
              13, 14, 15, 16, 17, 0,  0,  0,  13, 22, 0,  0},
    /* 14 */ {1,  2,  3,  4,  14, 14, 14, 14, 14, 14, 14, 14,
              14, 14, 15, 16, 17, 0,  0,  0,  14, 22, 0,  0},
    /* 15 */ {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
              15, 15, 15, 17, 15, 0,  0,  0,  0,  0,  0,  0},
    /* 16 */ {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
              16, 16, 17, 16, 16, 0,  0,  0,  0,  0,  0,  0},
    /* 17 */ {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,
              17, 17, 15, 16, 17, 0,  0,  0,  0,  0,  0,  0},
    /* 18 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 19 */ {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 20, 0, 0, 0, 0},
    /* 20 */ {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 20, 0, 0, 0, 0},
    /* 21 */ {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0},
    /* 22 */ {1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0},
    /* 23 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 24 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Marks a source/target pair with no conversion; it never leaves this file, because
// ConvertDataBuffer catches it and throws cast error 30052 instead.
class ENotSupported : public std::exception {};

bool IsInteger(int type) {
    return type >= 5 && type <= 11;
}
bool IsFloat(int type) {
    return type >= 12 && type <= 14;
}

// Reads a T from possibly unaligned memory by copying it. A known size shorter than T throws. A
// negative size skips the check, so the caller must then guarantee sizeof(T) readable bytes.
template <class T>
T Load(const void* p, int32_t size) {
    if (size >= 0 && size < static_cast<int32_t>(sizeof(T)))
        throw EQLMConvertError("Value buffer too short");
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Stops at the first zero byte or after size bytes, whichever comes first. With size -1 the text
// must carry a terminator.
std::string ReadText8(const void* p, int32_t size) {
    const char* s = static_cast<const char*>(p);
    size_t n = 0;
    while ((size < 0 || n < static_cast<size_t>(size)) && s[n] != 0)
        ++n;
    return std::string(s, n);
}

// Decodes little-endian 16-bit units up to a zero unit or the buffer end. An odd last byte is
// ignored, so a size of 5 yields at most two units.
std::u16string ReadText16(const void* p, int32_t size) {
    const uint8_t* s = static_cast<const uint8_t*>(p);
    std::u16string out;
    for (size_t i = 0; size < 0 || i + 1 < static_cast<size_t>(size); i += 2) {
        char16_t c = static_cast<char16_t>(s[i] | (s[i + 1] << 8));
        if (c == 0)
            break;
        out += c;
    }
    return out;
}

// Copies n bytes into a new block; n is narrowed to int32_t for the block size.
TQLMMemoryBlock Bytes(const void* p, size_t n) {
    TQLMMemoryBlock block(static_cast<int32_t>(n));
    std::memcpy(block.Get(), p, n);
    return block;
}

template <class T>
TQLMMemoryBlock Value(T v) {
    return Bytes(&v, sizeof v);
}

// Stores the text with its terminator, so "ab" becomes 3 bytes. Empty text is refused as
// unsupported, which surfaces as cast error 30052.
TQLMMemoryBlock Text8(const std::string& text) {
    if (text.empty())
        throw ENotSupported();
    return Bytes(text.c_str(), text.size() + 1);
}

// Writes each unit low byte first, plus a zero unit, so u"ab" becomes 6 bytes. Empty text is
// refused like in Text8.
TQLMMemoryBlock Text16(const std::u16string& text) {
    if (text.empty())
        throw ENotSupported();
    TQLMMemoryBlock block(static_cast<int32_t>((text.size() + 1) * 2));
    for (size_t i = 0; i <= text.size(); ++i) {
        char16_t c = i < text.size() ? text[i] : 0;
        block.Bytes()[2 * i] = static_cast<uint8_t>(c);
        block.Bytes()[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    return block;
}

// Text for the text targets 1-4, 19, 20; everything else is not text.
TQLMMemoryBlock TextTarget(const std::string& text, int target) {
    if (target == 2 || target == 4 || target == 20)
        return Text16(TQLMCollation::Widen(text));
    if (target == 1 || target == 3 || target == 19)
        return Text8(text);
    throw ENotSupported();
}

// Narrows v into the integer target's width after a range check. For example, 300 to target 9
// fails with "Range check error", while -1 to target 7 passes. Target 8 needs no check, since v is
// already int64.
TQLMMemoryBlock IntegerTarget(int64_t v, int target) {
    auto check = [&](int64_t low, int64_t high) {
        if (v < low || v > high)
            throw EQLMConvertError("Range check error");
    };
    switch (target) {
    case 5:
        check(INT8_MIN, INT8_MAX);
        return Value(static_cast<int8_t>(v));
    case 6:
        check(INT16_MIN, INT16_MAX);
        return Value(static_cast<int16_t>(v));
    case 7:
        check(INT32_MIN, INT32_MAX);
        return Value(static_cast<int32_t>(v));
    case 8:
        return Value(v);
    case 9:
        check(0, UINT8_MAX);
        return Value(static_cast<uint8_t>(v));
    case 10:
        check(0, UINT16_MAX);
        return Value(static_cast<uint16_t>(v));
    case 11:
        check(0, UINT32_MAX);
        return Value(static_cast<uint32_t>(v));
    default:
        throw ENotSupported();
    }
}

// Used for date and time targets, which are stored as int32 day or millisecond counts.
int32_t ToInt32(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX)
        throw EQLMConvertError("Range check error");
    return static_cast<int32_t>(v);
}

// Truncates toward zero; NaN, infinities and values beyond int64 fail.
int64_t Truncate(double v) {
    // Written as a negated range test so that NaN, where every comparison is false, is rejected
    // too.
    if (!(v > -9.2233720368547758e18 - 1 && v < 9.2233720368547758e18))
        throw EQLMConvertError("Invalid floating point operation");
    return static_cast<int64_t>(std::trunc(v));
}

// Target 22 (currency) is stored as a plain double, the same as target 13. Target 14 goes through
// TQLMExtended into its 10-byte form.
TQLMMemoryBlock FloatTarget(double v, int target) {
    switch (target) {
    case 12:
        return Value(static_cast<float>(v));
    case 13:
    case 22:
        return Value(v);
    case 14: {
        uint8_t bytes[10];
        TQLMExtended::FromDouble(v).ToBytes(bytes);
        return Bytes(bytes, 10);
    }
    default:
        throw ENotSupported();
    }
}

// Logical values are stored as int16, with -1 for true and 0 for false. Readers in this file treat
// any non-zero value as true.
TQLMMemoryBlock LogicalTarget(bool v) {
    return Value(static_cast<int16_t>(v ? -1 : 0));
}

TQLMMemoryBlock DateTimeTarget(int32_t date, int32_t time) {
    return Value(TQLMNativeDateTime{date, time});
}

// Wrappers over IsInteger and IsFloat; the float target also accepts 22, because currency is
// written with FloatTarget.
bool IsIntegerTarget(int t) {
    return IsInteger(t);
}
bool IsFloatTarget(int t) {
    return IsFloat(t) || t == 22;
}

// text8 is always present. text16 is set only when the source was wide, so wide targets can keep
// the original units instead of widening the narrowed copy.
TQLMMemoryBlock FromText(const std::string& text8, const std::u16string* text16, int target) {
    switch (target) {
    case 1:
    case 3:
        return Text8(text8);
    case 2:
    case 4:
        return Text16(text16 ? *text16 : TQLMCollation::Widen(text8));
    // A wide source stays wide and a narrow source stays narrow, so no text is re-encoded for the
    // binary target.
    case 18: // binary: the text's own bytes, in its own width
        return text16 ? Text16(*text16) : Text8(text8);
    case 19:
    case 20:
        // Only a wide source going to target 20 keeps its units. Every other case goes through
        // TextTarget, which widens or keeps the narrow text.
        return text16 && target == 20 ? Text16(*text16) : TextTarget(text8, target);
    case 5:
    case 6:
    case 9:
    case 10:
    // Types 5, 6, 7, 9 and 10 fit in int32, so the text is parsed as int32 and then range-checked
    // for the narrower target; "200" to target 5 fails the range check, not the parse.
    case 7: {
        int32_t v;
        if (!TQLMFormatSettings::TryStrToInt(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid integer value");
        return IntegerTarget(v, target);
    }
    case 11: {
        // CARDINAL holds values above the signed 32-bit range: the text is
        // read wide and range-checked, so "4294967295" and "$FFFFFFFF" both
        // give the largest value and "-1" or "4294967296" still fail.
        int64_t v;
        if (!TQLMFormatSettings::TryStrToInt64(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid integer value");
        return IntegerTarget(v, target);
    }
    case 8: {
        int64_t v;
        if (!TQLMFormatSettings::TryStrToInt64(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid integer value");
        // Written without IntegerTarget because target 8 needs no range check.
        return Value(v);
    }
    case 12:
    case 13:
    case 14: {
        double v;
        if (!TQLMFormatSettings::TryStrToFloat(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid floating point value");
        return FloatTarget(v, target);
    }
    case 22: {
        double v;
        if (!TQLMFormatSettings::TryStrToCurr(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid currency value");
        return Value(v);
    }
    case 15: {
        int32_t v;
        if (!TQLMFormatSettings::TryStrToDate(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid date");
        return Value(v);
    }
    case 16: {
        int32_t v;
        if (!TQLMFormatSettings::TryStrToTime(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid time");
        return Value(v);
    }
    case 17: {
        TQLMNativeDateTime v;
        if (!TQLMFormatSettings::TryStrToDateTime(text8, v))
            throw EQLMConvertError("'" + text8 + "' is not a valid date and time");
        return Value(v);
    }
    // Only "1" or "true" in any case gives true; any other text, including "yes" or "0", gives
    // false rather than an error.
    case 21: {
        std::string upper = TQLMCollation::UpperCase(text8);
        return LogicalTarget(upper == "1" || upper == "TRUE");
    }
    default:
        throw ENotSupported();
    }
}

// source is used only to print CARDINAL (11) values as unsigned text; every other integer prints
// as signed int64.
TQLMMemoryBlock FromInteger(int64_t v, int source, int target) {
    if (IsIntegerTarget(target))
        return IntegerTarget(v, target);
    switch (target) {
    case 1:
    case 2:
    case 3:
    case 4:
        return TextTarget(
            source == 11 ? std::to_string(static_cast<uint32_t>(v)) : std::to_string(v), target);
    case 12:
    case 13:
    case 22:
        return FloatTarget(static_cast<double>(v), target);
    // Goes straight from int64 to extended, without a double in between.
    case 14: {
        uint8_t bytes[10];
        TQLMExtended::FromInt64(v).ToBytes(bytes);
        return Bytes(bytes, 10);
    }
    // The integer is taken as a day or millisecond count as it stands, after an int32 range check.
    case 15:
    case 16:
        return Value(ToInt32(v));
    case 17:
        // An integer becomes a date with no time part.
        return DateTimeTarget(ToInt32(v), QLMNoTime);
    case 21:
        return LogicalTarget(v != 0);
    default:
        throw ENotSupported();
    }
}

// exact is set only for an extended source. Integer and extended targets then use it directly, so
// precision the double copy lost is not used.
TQLMMemoryBlock FromFloat(double v, const TQLMExtended* exact, int target) {
    if (IsIntegerTarget(target)) {
        if (exact) {
            // ToInt64 gives an empty result when the value does not fit, which is reported like a
            // failed Truncate.
            auto truncated = exact->ToInt64();
            if (!truncated)
                throw EQLMConvertError("Invalid floating point operation");
            return IntegerTarget(*truncated, target);
        }
        return IntegerTarget(Truncate(v), target);
    }
    switch (target) {
    case 1:
    case 2:
    case 3:
    case 4:
        return TextTarget(TQLMFormatSettings::FloatToStr(v), target);
    case 12:
    case 13:
    case 22:
        return FloatTarget(v, target);
    case 14:
        if (exact) {
            uint8_t bytes[10];
            exact->ToBytes(bytes);
            return Bytes(bytes, 10);
        }
        return FloatTarget(v, target);
    case 15:
        return Value(ToInt32(Truncate(v)));
    case 16:
        // Keeps the whole-number part modulo kMSecsPerDay; a negative value keeps its sign under
        // the C++ remainder.
        return Value(ToInt32(Truncate(v) % kMSecsPerDay));
    case 17: {
        // Whole days give the date and the fraction gives milliseconds. For 2.5 the date is 2 and
        // the time is 0.5 * kMSecsPerDay. For -1.25 the date is -1 and the time is negative.
        double whole = std::trunc(v);
        return DateTimeTarget(ToInt32(Truncate(whole)),
                              static_cast<int32_t>(Truncate((v - whole) * kMSecsPerDay)));
    }
    case 21:
        return LogicalTarget(v != 0);
    default:
        throw ENotSupported();
    }
}

// Integer and float targets receive the day number itself.
TQLMMemoryBlock FromDate(int32_t date, int target) {
    if (IsIntegerTarget(target))
        return IntegerTarget(date, target);
    if (IsFloatTarget(target))
        return FloatTarget(date, target);
    switch (target) {
    case 1:
    case 2:
    case 3:
    case 4:
        return TextTarget(TQLMFormatSettings::DateToStr(date), target);
    case 15:
        return Value(date);
    case 16:
        // Applies the millisecond modulus to a day number; a date below kMSecsPerDay passes
        // through unchanged.
        return Value(static_cast<int32_t>(date % kMSecsPerDay));
    case 17:
        return DateTimeTarget(date, QLMNoTime);
    case 21:
        // Any real date is true; only QLMNoDate is false.
        return LogicalTarget(date != QLMNoDate);
    default:
        throw ENotSupported();
    }
}

TQLMMemoryBlock FromTime(int32_t time, int target) {
    if (IsIntegerTarget(target))
        return IntegerTarget(time, target);
    if (IsFloatTarget(target))
        return FloatTarget(time, target);
    switch (target) {
    case 1:
    case 2:
    case 3:
    case 4:
        return TextTarget(TQLMFormatSettings::TimeToStr(time), target);
    case 15:
    case 16:
        return Value(time);
    case 17:
        // A time alone becomes a date-time whose date is QLMNoDate.
        return DateTimeTarget(QLMNoDate, time);
    case 21:
        return LogicalTarget(time != QLMNoTime);
    default:
        throw ENotSupported();
    }
}

TQLMMemoryBlock FromDateTime(TQLMNativeDateTime v, int target) {
    // Integer targets get only the day number; the time part is dropped.
    if (IsIntegerTarget(target))
        return IntegerTarget(v.Date, target);
    if (IsFloatTarget(target)) {
        // A missing date or time counts as zero, so Date 10 with half a day of milliseconds gives
        // 10.5.
        double days = v.Date == QLMNoDate ? 0.0 : v.Date;
        double time = v.Time == QLMNoTime ? 0.0 : static_cast<double>(v.Time) / kMSecsPerDay;
        return FloatTarget(days + time, target);
    }
    switch (target) {
    case 1:
    case 2:
    case 3:
    case 4:
        return TextTarget(TQLMFormatSettings::DateTimeToStr(v), target);
    case 15:
        return Value(v.Date);
    case 16:
        return Value(v.Time);
    case 17:
        return Value(v);
    case 21:
        // False only when both the date and the time are missing.
        return LogicalTarget(v.Date != QLMNoDate || v.Time != QLMNoTime);
    default:
        throw ENotSupported();
    }
}

TQLMMemoryBlock FromLogical(bool v, int target) {
    if (IsIntegerTarget(target))
        return IntegerTarget(v ? 1 : 0, target);
    // Uses IsFloat, so only targets 12-14 are handled here.
    if (IsFloat(target))
        return FloatTarget(v ? 1.0 : 0.0, target);
    switch (target) {
    case 1:
    case 2:
    case 3:
    case 4:
        return TextTarget(TQLMFormatSettings::BoolToStr(v), target);
    case 21:
        return LogicalTarget(v);
    default:
        throw ENotSupported();
    }
}

TQLMMemoryBlock FromCurrency(double v, int target) {
    // Truncates toward zero, so a currency value of -2.7 becomes -2.
    if (IsIntegerTarget(target))
        return IntegerTarget(Truncate(v), target);
    if (IsFloatTarget(target))
        return FloatTarget(v, target);
    switch (target) {
    case 1:
    case 2:
    case 3:
    case 4:
        return TextTarget(TQLMFormatSettings::CurrToStr(v), target);
    case 21:
        return LogicalTarget(v != 0);
    default:
        throw ENotSupported();
    }
}

// Checks the target range up front. Any target inside 1-24 that a From* function cannot produce
// throws ENotSupported from inside that function.
TQLMMemoryBlock Convert(const void* p, int32_t size, int source, int target) {
    if (target < 1 || target > 24)
        throw ENotSupported();
    switch (source) {
    case 1:
    case 3:
    // Types 18 and 19 are read as narrow, zero-terminated text, like 1 and 3.
    case 18:
    case 19:
        return FromText(ReadText8(p, size), nullptr, target);
    case 2:
    case 4:
    case 20: {
        std::u16string wide = ReadText16(p, size);
        // Wide text is passed in both widths: narrowed for parsing and for narrow targets, and as
        // its original units for wide targets.
        return FromText(TQLMCollation::Narrow(wide), &wide, target);
    }
    case 5:
        return FromInteger(Load<int8_t>(p, size), source, target);
    case 6:
        return FromInteger(Load<int16_t>(p, size), source, target);
    case 7:
        return FromInteger(Load<int32_t>(p, size), source, target);
    case 8:
        return FromInteger(Load<int64_t>(p, size), source, target);
    case 9:
        return FromInteger(Load<uint8_t>(p, size), source, target);
    case 10:
        return FromInteger(Load<uint16_t>(p, size), source, target);
    case 11:
        return FromInteger(Load<uint32_t>(p, size), source, target);
    case 12:
        return FromFloat(Load<float>(p, size), nullptr, target);
    case 13:
        return FromFloat(Load<double>(p, size), nullptr, target);
    case 14: {
        // The extended type has no C++ equivalent for Load, so its 10-byte size is checked here.
        if (size >= 0 && size < 10)
            throw EQLMConvertError("Value buffer too short");
        TQLMExtended e = TQLMExtended::FromBytes(p);
        return FromFloat(e.ToDouble(), &e, target);
    }
    case 15:
        return FromDate(Load<int32_t>(p, size), target);
    case 16:
        return FromTime(Load<int32_t>(p, size), target);
    case 17:
        return FromDateTime(Load<TQLMNativeDateTime>(p, size), target);
    case 21:
        // Any non-zero int16 counts as true, not only -1.
        return FromLogical(Load<int16_t>(p, size) != 0, target);
    case 22:
        return FromCurrency(Load<double>(p, size), target);
    default:
        throw ENotSupported();
    }
}

// Formats a cast error under the given code using both type names.
EQLMException CastError(int32_t code, int source, int target) {
    return EQLMException::CreateFmt(code, "Cannot cast from '%s' to '%s'",
                                    {BaseFieldTypeToName(source), BaseFieldTypeToName(target)});
}

int FromSign(int sign) {
    return sign < 0 ? crLess : sign > 0 ? crGreater : crEqual;
}

template <class T>
int CompareNumbers(T a, T b) {
    return a < b ? crLess : b < a ? crGreater : crEqual;
}

// NaN equals NaN and sorts after every number, so the result stays consistent when a NaN is
// present.
int CompareFloats(double a, double b) {
    bool aNaN = std::isnan(a);
    bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? crEqual : (aNaN ? crGreater : crLess);
    return CompareNumbers(a, b);
}

// A text compared where it stands: up to its terminator or the end of its
// buffer (size -1: not known), cut to `length` characters (-1: all).
size_t CutLength(size_t n, int32_t length) {
    // For example, n 5 with length 3 gives 3; with length -1, n is returned unchanged.
    return length >= 0 && n > static_cast<size_t>(length) ? static_cast<size_t>(length) : n;
}

std::string_view Text8In(const void* p, int32_t size, int32_t length) {
    const char* s = static_cast<const char*>(p);
    // A size of -1 relies on the terminator; otherwise strnlen never reads past size bytes.
    const size_t n = size < 0 ? std::strlen(s) : strnlen(s, static_cast<size_t>(size));
    return {s, CutLength(n, length)};
}

size_t Text16Units(const void* p, int32_t size, int32_t length) {
    const auto* s = static_cast<const uint8_t*>(p);
    size_t n = 0;
    // Counts units up to the first zero unit, stopping before a unit that would run past a known
    // size.
    while ((size < 0 || 2 * n + 1 < static_cast<size_t>(size)) && (s[2 * n] | s[2 * n + 1]) != 0)
        ++n;
    return CutLength(n, length);
}

// Text types honour length and ignoreCase; every other type ignores both. Types 15 and 16 compare
// as plain int32 counts.
int CompareSameType(const void* a, const void* b, int type, int32_t length, bool ignoreCase,
                    int32_t aSize, int32_t bSize) {
    switch (type) {
    case 1:
    case 3:
    case 19:
        return FromSign(TQLMCollation::Compare(Text8In(a, aSize, length), Text8In(b, bSize, length),
                                               ignoreCase));
    case 2:
    case 4:
    case 20:
        return FromSign(TQLMCollation::CompareWideBytes(
            static_cast<const uint8_t*>(a), Text16Units(a, aSize, length),
            static_cast<const uint8_t*>(b), Text16Units(b, bSize, length), ignoreCase));
    case 5:
        return CompareNumbers(Load<int8_t>(a, aSize), Load<int8_t>(b, bSize));
    case 6:
        return CompareNumbers(Load<int16_t>(a, aSize), Load<int16_t>(b, bSize));
    case 7:
    case 15:
    case 16:
        return CompareNumbers(Load<int32_t>(a, aSize), Load<int32_t>(b, bSize));
    case 8:
        return CompareNumbers(Load<int64_t>(a, aSize), Load<int64_t>(b, bSize));
    case 9:
        return CompareNumbers(Load<uint8_t>(a, aSize), Load<uint8_t>(b, bSize));
    case 10:
        return CompareNumbers(Load<uint16_t>(a, aSize), Load<uint16_t>(b, bSize));
    case 11:
        return CompareNumbers(Load<uint32_t>(a, aSize), Load<uint32_t>(b, bSize));
    case 12:
        return CompareFloats(Load<float>(a, aSize), Load<float>(b, bSize));
    case 13:
    case 22:
        return CompareFloats(Load<double>(a, aSize), Load<double>(b, bSize));
    case 14:
        // Reads 10 bytes from each side without checking aSize or bSize.
        return FromSign(
            TQLMExtended::Compare(TQLMExtended::FromBytes(a), TQLMExtended::FromBytes(b)));
    case 17: {
        auto x = Load<TQLMNativeDateTime>(a, aSize);
        auto y = Load<TQLMNativeDateTime>(b, bSize);
        int byDate = CompareNumbers(x.Date, y.Date);
        // Date first, with time only breaking ties; QLMNoDate is the smallest int32, so a missing
        // date sorts before any real date.
        return byDate != crEqual ? byDate : CompareNumbers(x.Time, y.Time);
    }
    case 21:
        // Compares truth values, so stored -1 and 1 are equal and false sorts before true.
        return CompareNumbers(Load<int16_t>(a, aSize) != 0, Load<int16_t>(b, bSize) != 0);
    default:
        throw EQLMException::CreateFmt(30047, "Unknown DataType: '%s'",
                                       {BaseFieldTypeToName(type)});
    }
}

} // namespace

// A result of 0 means the types cannot be combined. It is also returned for any type outside 1-24
// instead of indexing out of range.
int GetCommonDataType(int left, int right) {
    if (left < 1 || left > 24 || right < 1 || right > 24)
        return 0;
    return kCommonType[left - 1][right - 1];
}

// Keeps the exact advanced type of whichever side already has the common base type, with the left
// side winning ties. A new advanced type is built only when neither base matches.
int GetCommonAdvancedDataType(int leftAdvanced, int rightAdvanced) {
    int leftBase = AdvancedToBaseFieldType(leftAdvanced);
    int rightBase = AdvancedToBaseFieldType(rightAdvanced);
    int common = GetCommonDataType(leftBase, rightBase);
    if (leftBase == common)
        return leftAdvanced;
    if (rightBase == common)
        return rightAdvanced;
    return BaseToAdvancedFieldType(common);
}

// Out-of-memory codes 30004 and 30015 pass through unchanged. Every other failure, including range
// and parse errors, becomes cast error 30051; a pair with no conversion becomes 30052.
TQLMMemoryBlock ConvertDataBuffer(const void* source, int32_t sourceSize, int sourceType,
                                  int targetType) {
    try {
        return Convert(source, sourceSize, sourceType, targetType);
    } catch (const ENotSupported&) {
        throw CastError(30052, sourceType, targetType);
    } catch (const EQLMException& e) {
        // Memory refused to the conversion is no cast error.
        if (e.NativeError() == 30004 || e.NativeError() == 30015)
            throw;
        throw CastError(30051, sourceType, targetType);
    } catch (const std::exception&) {
        throw CastError(30051, sourceType, targetType);
    }
}

// False when the type has no integer width or a known size is too short. That leaves the caller to
// fall back to conversion, which reports the short buffer.
bool ReadIntegerValue(const void* p, int type, int32_t size, int64_t& v) {
    const int32_t width = IntegerTypeWidth(type);
    if (width == 0 || (size >= 0 && size < width))
        return false;
    v = LoadStoredInteger(type, p);
    return true;
}

int CompareValueBuffersEx(const void* first, const void* second, int firstType, int secondType,
                          bool firstIsNull, bool secondIsNull, int32_t length, bool ignoreCase,
                          int32_t firstSize, int32_t secondSize) {
    // A null value is checked before type compatibility, so two nulls compare even when their
    // types have no common type.
    if (firstIsNull || secondIsNull)
        return firstIsNull && secondIsNull ? crBothNull
                                           : (firstIsNull ? crFirstNull : crSecondNull);
    if (firstType == secondType)
        return CompareSameType(first, second, firstType, length, ignoreCase, firstSize, secondSize);
    int common = GetCommonDataType(firstType, secondType);
    if (common == 0)
        throw EQLMException::CreateFmt(
            30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
            {BaseFieldTypeToName(firstType), BaseFieldTypeToName(secondType)});
    // Checked only after the equal-type path, so a null pointer with equal types reaches
    // CompareSameType unchecked.
    if (!first || !second)
        throw EQLMException(30140, "Value is Null");
    // Two integers of different types compare as their common type does: it
    // holds both values, so the wide values compare the same without the
    // converted copies. A buffer too short goes to the conversion, which
    // reports it.
    int64_t wideFirst = 0;
    int64_t wideSecond = 0;
    // For example, int8 -5 against CARDINAL 4000000000 has common type 8 (int64), and both values
    // compare exactly here without building blocks.
    if (ReadIntegerValue(first, firstType, firstSize, wideFirst) &&
        ReadIntegerValue(second, secondType, secondSize, wideSecond))
        return CompareNumbers(wideFirst, wideSecond);
    // a and b own the converted copies and must outlive the final compare, since first and second
    // are re-pointed into them.
    TQLMMemoryBlock a;
    TQLMMemoryBlock b;
    if (firstType != common) {
        a = ConvertDataBuffer(first, firstSize, firstType, common);
        first = a.Get();
        firstSize = a.Size();
    }
    if (secondType != common) {
        b = ConvertDataBuffer(second, secondSize, secondType, common);
        second = b.Get();
        secondSize = b.Size();
    }
    return CompareSameType(first, second, common, length, ignoreCase, firstSize, secondSize);
}

// Collapses the detailed result to -1, 0 or 1. A null first value sorts before any value, a null
// second value sorts after, and two nulls count as equal.
int CompareValueBuffers(const void* first, const void* second, int firstType, int secondType,
                        bool firstIsNull, bool secondIsNull, int32_t length, bool ignoreCase,
                        int32_t firstSize, int32_t secondSize) {
    switch (CompareValueBuffersEx(first, second, firstType, secondType, firstIsNull, secondIsNull,
                                  length, ignoreCase, firstSize, secondSize)) {
    case crLess:
    case crFirstNull:
        return -1;
    case crGreater:
    case crSecondNull:
        return 1;
    default:
        return 0;
    }
}
