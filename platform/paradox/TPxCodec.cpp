/*
 * Converts Paradox field values between their record bytes and TVariant, and maps Paradox type
 * codes to framework field types and back. Integers and doubles are stored big-endian with the
 * sign bit flipped, or with every byte inverted for negative doubles, and a field whose bytes are
 * all zero reads as null. Dates, times and time stamps pass through SplitDateTime and
 * JoinDateTime, which move between framework days and a day number plus milliseconds. GetU16 and
 * its kin handle the little-endian words of file headers.
 */
#include "platform/paradox/TPxCodec.h"

#include "platform/paradox/EDBEngineError.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr long long kDayNumberOf18991230 = 693594;

int64_t ReadFlippedInt(const char* p, int size) {
    // The first byte's top bit is flipped back before the bytes are joined big-endian: 80 01 gives
    // 1, and 7F FF gives 0xFFFF, which the shift pair sign-extends from 16 bits to -1.
    uint64_t raw = static_cast<unsigned char>(p[0]) ^ 0x80u;
    for (int i = 1; i < size; ++i) {
        raw = (raw << 8) | static_cast<unsigned char>(p[i]);
    }
    // sign-extend from size*8 bits
    int shift = 64 - size * 8;
    return static_cast<int64_t>(raw << shift) >> shift;
}

void WriteFlippedInt(char* p, int size, int64_t value) {
    uint64_t raw = static_cast<uint64_t>(value);
    for (int i = size - 1; i >= 0; --i) {
        p[i] = static_cast<char>(raw & 0xFF);
        raw >>= 8;
    }
    // Stores the two's complement big-endian and then flips the sign bit, so 1 in two bytes
    // becomes 80 01 and -1 becomes 7F FF.
    p[0] = static_cast<char>(static_cast<unsigned char>(p[0]) ^ 0x80u);
}

double ReadFlippedDouble(const char* p) {
    unsigned char b[8];
    std::memcpy(b, p, 8);
    // A set top bit marks a value stored as positive, and clearing it restores the IEEE bits;
    // otherwise every byte was inverted, and inverting again undoes that.
    if (b[0] & 0x80) {
        b[0] &= 0x7F;
    } else {
        for (unsigned char& x : b) {
            x = static_cast<unsigned char>(~x);
        }
    }
    uint64_t bits = 0;
    for (unsigned char x : b) {
        bits = (bits << 8) | x;
    }
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

void WriteFlippedDouble(char* p, double value) {
    if (value == 0.0) {
        value = 0.0; // -0.0 would encode like a negative number
    }
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    unsigned char b[8];
    for (int i = 7; i >= 0; --i) {
        b[i] = static_cast<unsigned char>(bits & 0xFF);
        bits >>= 8;
    }
    // Negative values have every byte inverted and others get the top bit set, so 1.0 is stored as
    // BF F0 00 00 00 00 00 00 and -1.0 as 40 0F FF FF FF FF FF FF.
    if (b[0] & 0x80) {
        for (unsigned char& x : b) {
            x = static_cast<unsigned char>(~x);
        }
    } else {
        b[0] |= 0x80;
    }
    std::memcpy(p, b, 8);
}

bool AllZero(const char* p, int size) {
    for (int i = 0; i < size; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

void CheckRange(int64_t value, int64_t low, int64_t high, const char* what) {
    if (value < low || value > high) {
        throw EDBEngineError(std::to_string(value) + " cannot be stored in a " + what +
                             " field; the allowed range is " + std::to_string(low) + " to " +
                             std::to_string(high));
    }
}

// Splits a framework date-time into the day number and the milliseconds of the day.
void SplitDateTime(double dt, long long& dayNumber, long long& ms) {
    double date = std::trunc(dt);
    // The fraction is taken as an absolute value: -1.25 splits into day -1 and 21600000 ms, and
    // JoinDateTime turns that back into -1.25. Rounding can reach a whole day (0.9999999999 gives
    // 86400000), so it is clamped to the last millisecond and the day does not change. Day 36526.5
    // becomes day number 730120 and 43200000 ms.
    ms = std::llround(std::fabs(dt - date) * kMsPerDay);
    if (ms >= 86400000) {
        ms = 86399999;
    }
    dayNumber = static_cast<long long>(date) + kDayNumberOf18991230;
}

double JoinDateTime(long long dayNumber, double ms) {
    double date = static_cast<double>(dayNumber - kDayNumberOf18991230);
    double fraction = ms / kMsPerDay;
    return date >= 0 ? date + fraction : date - fraction;
}

TVariant DecodeBCD(uint8_t decimals, const char* p) {
    auto lead = static_cast<unsigned char>(p[0]);
    // A clear top bit in the lead byte means negative; the number of places comes from the field's
    // decimals, not from the lead.
    bool negative = (lead & 0x80) == 0;
    std::string digits;
    bool noise = false;
    for (int i = 0; i < 32; ++i) {
        auto byte = static_cast<unsigned char>(p[1 + i / 2]);
        unsigned nibble = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
        if (negative) {
            nibble = 15 - nibble;
        }
        if (nibble > 9) {
            noise = true; // the rest carries no meaning
        }
        digits.push_back(noise ? '0' : static_cast<char>('0' + nibble));
    }
    int places = decimals > 32 ? 32 : decimals;
    // The last `places` of the 32 digits are the fraction: with 2 decimals, the digits
    // 000...001250 become "000...012.50", which reads as 12.5.
    std::string text = digits.substr(0, 32 - places) + "." + digits.substr(32 - places);
    double value = std::strtod(text.c_str(), nullptr);
    return TVariant(negative ? -value : value);
}

void EncodeBCD(uint8_t decimals, double value, char* p) {
    int places = decimals > 32 ? 32 : decimals;
    bool negative = value < 0;
    // 400 bytes hold the longest result: the largest double has 309 integer digits, plus the point
    // and up to 32 places.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", places, std::fabs(value));
    std::string digits;
    for (const char* c = text; *c; ++c) {
        if (*c >= '0' && *c <= '9') {
            digits.push_back(*c);
        }
    }
    // Leading zeros are dropped so that only significant digits count against the 32; with 2
    // places, at most 30 integer digits fit.
    size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? std::string() : digits.substr(first);
    if (digits.size() > 32) {
        throw EDBEngineError("The value is too large for a BCD field");
    }
    // A value that rounds to zero at this many places is stored as positive zero.
    if (digits.empty()) {
        negative = false;
    }
    digits.insert(0, 32 - digits.size(), '0');
    // The lead holds the sign (0xC0 positive, 0x40 negative) and the places, so it is never zero.
    // For -12.5 with 2 decimals, "12.50" gives the digits 1250 and a lead of 0x42; 14 bytes of
    // 0xFF follow, and then 0xED and 0xAF, the complements 15 - digit of 1,2 and 5,0.
    p[0] = static_cast<char>((negative ? 0x40 : 0xC0) | places);
    for (int i = 0; i < 16; ++i) {
        unsigned hi = static_cast<unsigned>(digits[2 * i] - '0');
        unsigned lo = static_cast<unsigned>(digits[2 * i + 1] - '0');
        if (negative) {
            hi = 15 - hi;
            lo = 15 - lo;
        }
        p[1 + i] = static_cast<char>((hi << 4) | lo);
    }
}

} // namespace

// Little-endian: the bytes 34 12 give 0x1234.
uint16_t TPxCodec::GetU16(const char* p) {
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) |
                                 (static_cast<unsigned char>(p[1]) << 8));
}

uint32_t TPxCodec::GetU32(const char* p) {
    return static_cast<uint32_t>(GetU16(p)) | (static_cast<uint32_t>(GetU16(p + 2)) << 16);
}

void TPxCodec::PutU16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

void TPxCodec::PutU32(char* p, uint32_t v) {
    PutU16(p, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}

unsigned char TPxCodec::UpperCase1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned char>(c - 32);
    }
    // Windows-1252 accented small letters sit 32 above their capitals; 0xF7 is the division sign,
    // which has no capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<unsigned char>(c - 32);
    }
    switch (c) {
    case 0x9A:
        return 0x8A; // s caron
    case 0x9C:
        return 0x8C; // oe
    case 0x9E:
        return 0x8E; // z caron
    case 0xFF:
        return 0x9F; // y diaeresis
    default:
        return c;
    }
}

bool TPxCodec::IsBlob(uint8_t type) {
    return type == pxMemo || type == pxBlob || type == pxFmtMemo || type == pxOle ||
           type == pxGraphic;
}

int TPxCodec::RecordSize(uint8_t type, uint8_t sizeByte) {
    switch (type) {
    case pxAlpha:
    case pxBytes:
        return sizeByte >= 1 ? sizeByte : -1;
    case pxDate:
    case pxLong:
    case pxTime:
    case pxAutoInc:
        return sizeByte == 4 ? 4 : -1;
    case pxShort:
        return sizeByte == 2 ? 2 : -1;
    case pxCurrency:
    case pxNumber:
    case pxTimestamp:
        return sizeByte == 8 ? 8 : -1;
    case pxLogical:
        return sizeByte == 1 ? 1 : -1;
    case pxMemo:
        return sizeByte >= 11 ? sizeByte : -1;
    case pxBlob:
    case pxFmtMemo:
    case pxOle:
    case pxGraphic:
        return sizeByte >= 10 ? sizeByte : -1;
    case pxBCD:
        // A BCD field always takes 17 bytes, a lead byte and 16 bytes of digits; its size byte
        // holds the number of decimals, 0 to 32.
        return sizeByte <= 32 ? 17 : -1;
    default:
        return -1;
    }
}

TFieldType TPxCodec::ToFieldType(uint8_t type) {
    switch (type) {
    case pxAlpha:
        return ftString;
    case pxDate:
        return ftDate;
    case pxShort:
        return ftSmallint;
    case pxLong:
        return ftInteger;
    case pxCurrency:
        return ftCurrency;
    case pxNumber:
        return ftFloat;
    case pxLogical:
        return ftBoolean;
    case pxMemo:
        return ftMemo;
    case pxBlob:
        return ftBlob;
    case pxFmtMemo:
        return ftFmtMemo;
    case pxOle:
        return ftParadoxOle;
    case pxGraphic:
        return ftGraphic;
    case pxTime:
        return ftTime;
    case pxTimestamp:
        return ftDateTime;
    case pxAutoInc:
        return ftAutoInc;
    case pxBCD:
        return ftBCD;
    case pxBytes:
        return ftBytes;
    default:
        return ftUnknown;
    }
}

int TPxCodec::DefSize(uint8_t type, uint8_t sizeByte) {
    switch (type) {
    case pxAlpha:
    case pxBytes:
    case pxBCD:
        return sizeByte;
    default:
        // For memo, blob and the other large types, the definition's size is the size byte minus
        // the 10-byte descriptor.
        return IsBlob(type) ? sizeByte - 10 : 0;
    }
}

void TPxCodec::FromFieldDef(const TFieldDef& def, uint8_t& type, uint8_t& sizeByte) {
    auto fixed = [&](TPxType t, int size) {
        type = t;
        sizeByte = static_cast<uint8_t>(size);
    };
    auto bounded = [&](const char* what, int size, int low, int high) {
        if (size < low || size > high) {
            throw EDBEngineError("Field '" + def.Name + "': a " + what + " field size must be " +
                                 std::to_string(low) + " to " + std::to_string(high));
        }
        return size;
    };
    switch (def.DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        fixed(pxAlpha, bounded("text", def.Size == 0 ? 20 : def.Size, 1, 255));
        break;
    case ftSmallint:
        fixed(pxShort, 2);
        break;
    case ftInteger:
        fixed(pxLong, 4);
        break;
    case ftAutoInc:
        fixed(pxAutoInc, 4);
        break;
    case ftBoolean:
        fixed(pxLogical, 1);
        break;
    case ftFloat:
        fixed(pxNumber, 8);
        break;
    case ftCurrency:
        fixed(pxCurrency, 8);
        break;
    case ftBCD:
        fixed(pxBCD, bounded("BCD", def.Size, 0, 32));
        break;
    case ftDate:
        fixed(pxDate, 4);
        break;
    case ftTime:
        fixed(pxTime, 4);
        break;
    case ftDateTime:
        fixed(pxTimestamp, 8);
        break;
    case ftBytes:
        fixed(pxBytes, bounded("bytes", def.Size, 1, 255));
        break;
    case ftMemo:
        // A memo's size defaults to 10 and must be at least 1, giving a size byte of 11 to 250,
        // which matches RecordSize's minimum for memos; the other large types accept 0, giving a
        // size byte of 10.
        fixed(pxMemo, bounded("memo", def.Size == 0 ? 10 : def.Size, 1, 240) + 10);
        break;
    case ftFmtMemo:
        fixed(pxFmtMemo, bounded("memo", def.Size, 0, 240) + 10);
        break;
    case ftBlob:
    case ftTypedBinary:
        fixed(pxBlob, bounded("blob", def.Size, 0, 240) + 10);
        break;
    case ftGraphic:
        fixed(pxGraphic, bounded("graphic", def.Size, 0, 240) + 10);
        break;
    case ftParadoxOle:
    case ftDBaseOle:
        fixed(pxOle, bounded("OLE", def.Size, 0, 240) + 10);
        break;
    default:
        throw EDBEngineError("Field '" + def.Name + "': Paradox tables cannot hold " +
                             FieldTypeName(def.DataType) + " fields");
    }
}

TVariant TPxCodec::Decode(uint8_t type, uint8_t sizeByte, const char* bytes) {
    int size = RecordSize(type, sizeByte);
    if (type == pxAlpha) {
        // Text ends at the first zero byte or at the field's size; empty text reads as null.
        size_t length = strnlen(bytes, static_cast<size_t>(size));
        return length == 0 ? TVariant() : TVariant(std::string(bytes, length));
    }
    // All-zero bytes mean null for every other type, which is why a logical false is 0x80 and a
    // zero number is 0x80 followed by zeros.
    if (AllZero(bytes, size)) {
        return TVariant();
    }
    switch (type) {
    case pxShort:
    case pxLong:
    case pxAutoInc:
        return TVariant(static_cast<long long>(ReadFlippedInt(bytes, size)));
    case pxDate:
        return TVariant(JoinDateTime(ReadFlippedInt(bytes, 4), 0.0));
    case pxTime:
        return TVariant(static_cast<double>(ReadFlippedInt(bytes, 4)) / kMsPerDay);
    case pxTimestamp: {
        double ts = ReadFlippedDouble(bytes);
        // The stored double is milliseconds since day number 0, and floor splits off whole days:
        // 730120 days and 43200000 ms give 36526 + 0.5 = 36526.5.
        double days = std::floor(ts / kMsPerDay);
        return TVariant(JoinDateTime(static_cast<long long>(days), ts - days * kMsPerDay));
    }
    case pxCurrency:
    case pxNumber:
        return TVariant(ReadFlippedDouble(bytes));
    case pxLogical:
        return TVariant(static_cast<unsigned char>(bytes[0]) != 0x80);
    case pxBCD:
        return DecodeBCD(sizeByte, bytes);
    case pxBytes:
        return TVariant(std::string(bytes, static_cast<size_t>(size)));
    default:
        throw EDBEngineError("Field type " + std::to_string(type) + " has no record value");
    }
}

void TPxCodec::Encode(uint8_t type, uint8_t sizeByte, const TVariant& value, char* out) {
    int size = RecordSize(type, sizeByte);
    // Clearing first leaves a null value as all zeros and pads text shorter than the field with
    // zeros; longer text is cut at the field's size.
    std::memset(out, 0, static_cast<size_t>(size));
    if (value.IsNull()) {
        return;
    }
    switch (type) {
    case pxAlpha:
    case pxBytes: {
        std::string text = value.AsString();
        std::memcpy(out, text.data(), std::min(text.size(), static_cast<size_t>(size)));
        return;
    }
    case pxShort: {
        int64_t v = value.AsInt64();
        // -32768 is left out: in two bytes it is 80 00, which the flip turns into 00 00, and that
        // would read back as null; the same holds for -2147483648 in a long.
        CheckRange(v, -32767, 32767, "short integer");
        WriteFlippedInt(out, 2, v);
        return;
    }
    case pxLong:
    case pxAutoInc: {
        int64_t v = value.AsInt64();
        CheckRange(v, -2147483647LL, 2147483647LL, "long integer");
        WriteFlippedInt(out, 4, v);
        return;
    }
    case pxDate: {
        long long day = 0, ms = 0;
        SplitDateTime(value.AsFloat(), day, ms);
        CheckRange(day, 1, 3652059, "date"); // 0001-01-01 .. 9999-12-31
        WriteFlippedInt(out, 4, day);
        return;
    }
    case pxTime: {
        long long day = 0, ms = 0;
        SplitDateTime(value.AsFloat(), day, ms);
        // Only the time of day is kept and the day part is dropped; midnight is stored as 80 00 00
        // 00, not as null.
        WriteFlippedInt(out, 4, ms);
        return;
    }
    case pxTimestamp: {
        long long day = 0, ms = 0;
        SplitDateTime(value.AsFloat(), day, ms);
        CheckRange(day, 1, 3652059, "time stamp");
        // The day number and the milliseconds are joined into one millisecond count, stored as a
        // flipped double.
        WriteFlippedDouble(out, static_cast<double>(day) * kMsPerDay + static_cast<double>(ms));
        return;
    }
    case pxCurrency:
    case pxNumber:
        WriteFlippedDouble(out, value.AsFloat());
        return;
    case pxLogical:
        out[0] = static_cast<char>(value.AsBoolean() ? 0x81 : 0x80);
        return;
    case pxBCD:
        EncodeBCD(sizeByte, value.AsFloat(), out);
        return;
    default:
        throw EDBEngineError("Field type " + std::to_string(type) + " has no record value");
    }
}
