#pragma once

#include "platform/data/TFieldDef.h"
#include "platform/data/TVariant.h"

#include <cstdint>
#include <string>

// Paradox field type codes as stored in table headers.
enum TPxType : uint8_t {
    pxAlpha = 0x01,
    pxDate = 0x02,
    pxShort = 0x03,
    pxLong = 0x04,
    pxCurrency = 0x05,
    pxNumber = 0x06,
    pxLogical = 0x09,
    pxMemo = 0x0C,
    pxBlob = 0x0D,
    pxFmtMemo = 0x0E,
    pxOle = 0x0F,
    pxGraphic = 0x10,
    pxTime = 0x14,
    pxTimestamp = 0x15,
    pxAutoInc = 0x16,
    pxBCD = 0x17,
    pxBytes = 0x18,
};

// Value encodings of Paradox records: integers and reals big-endian with the
// sign flipped so that unsigned byte order is numeric order, all-zero bytes for
// null, dates as day numbers (0001-01-01 = 1), times as milliseconds of the
// day, time stamps as milliseconds since 0000-12-31, BCD in 17 bytes.
// Date-times on the framework side are days since 30 Dec 1899.
class TPxCodec {
public:
    // Bytes the field takes in a record; -1 for an unknown type or a bad size byte.
    static int RecordSize(uint8_t type, uint8_t sizeByte);
    static bool IsBlob(uint8_t type);
    static TFieldType ToFieldType(uint8_t type);
    // The framework size of a field (characters, leader bytes, decimals or 0).
    static int DefSize(uint8_t type, uint8_t sizeByte);
    // The Paradox type and size byte for a field definition; raises for a type
    // Paradox tables cannot hold.
    static void FromFieldDef(const TFieldDef& def, uint8_t& type, uint8_t& sizeByte);

    // Non-blob fields only. Raises EDBEngineError for a value the type cannot
    // hold (the smallest integers, which encode as null; BCD beyond 32 digits).
    static TVariant Decode(uint8_t type, uint8_t sizeByte, const char* bytes);
    static void Encode(uint8_t type, uint8_t sizeByte, const TVariant& value, char* out);

    static uint16_t GetU16(const char* p);
    static uint32_t GetU32(const char* p);
    static void PutU16(char* p, uint16_t v);
    static void PutU32(char* p, uint32_t v);

    // Upper-casing used for case-insensitive index keys: ASCII and the
    // Windows-1252 Latin letters, fixed and independent of the locale.
    static unsigned char UpperCase1252(unsigned char c);
};
