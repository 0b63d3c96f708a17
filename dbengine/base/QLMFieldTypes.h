#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Base data types: how a value is stored and computed. 0 means "no type yet".
enum TQLMBaseFieldType : uint8_t {
    bftUnknown = 0,
    bftChar = 1,       // fixed-length 8-bit text, zero-terminated
    bftWideChar = 2,   // fixed-length UTF-16 text, zero-terminated
    bftString = 3,     // variable-length 8-bit text, zero-terminated
    bftWideString = 4, // variable-length UTF-16 text, zero-terminated
    bftSignedInt8 = 5,
    bftSignedInt16 = 6,
    bftSignedInt32 = 7,
    bftSignedInt64 = 8,
    bftUnsignedInt8 = 9,
    bftUnsignedInt16 = 10,
    bftUnsignedInt32 = 11,
    bftSingle = 12,   // 4-byte IEEE float
    bftFloat = 13,    // 8-byte IEEE float
    bftExtended = 14, // 10-byte x87 extended float (TQLMExtended)
    bftDate = 15,     // int32 day number, QLMNoDate = none
    bftTime = 16,     // int32 milliseconds of the day, -1 = none
    bftDateTime = 17, // day number, then milliseconds
    bftBlob = 18,
    bftMemo = 19,
    bftWideMemo = 20,
    bftLogical = 21,  // int16: 0 false, other true (written as -1)
    bftCurrency = 22, // 8-byte IEEE float
    bftBytes = 23,
    bftVarBytes = 24,
};

// Advanced field types: what a field definition declares.
enum TQLMAdvancedFieldType : uint8_t {
    aftUnknown = 0,
    aftChar = 1,
    aftString = 2,
    aftWideChar = 3,
    aftWideString = 4,
    aftShortInt = 5,
    aftSmallInt = 6,
    aftInteger = 7,
    aftLargeInt = 8,
    aftByte = 9,
    aftWord = 10,
    aftCardinal = 11,
    aftAutoInc = 12,
    aftAutoIncShortInt = 13,
    aftAutoIncSmallInt = 14,
    aftAutoIncInteger = 15,
    aftAutoIncLargeInt = 16,
    aftAutoIncByte = 17,
    aftAutoIncWord = 18,
    aftAutoIncCardinal = 19,
    aftSingle = 20,
    aftDouble = 21,
    aftExtended = 22,
    aftBoolean = 23,
    aftCurrency = 24,
    aftDate = 25,
    aftTime = 26,
    aftDateTime = 27,
    aftTimeStamp = 28,
    aftBytes = 29,
    aftVarBytes = 30,
    aftBlob = 31,
    aftGraphic = 32,
    aftMemo = 33,
    aftFormattedMemo = 34,
    aftWideMemo = 35,
};

// The dataset framework's field types, in the framework's own order, so a
// value converts to the framework's enumeration with a cast.
enum class TQLMVCLFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
};

// One row of the SQL type table, which ties the four vocabularies together.
struct TSQLFieldType {
    const char* Name;
    uint8_t AdvancedType;
    uint8_t BaseType;
    TQLMVCLFieldType VCLType;
};

// The 58 rows; every lookup takes the first matching row, so order matters.
constexpr int kSQLFieldTypeCount = 58;
const TSQLFieldType* SQLFieldTypes();

int AdvancedToBaseFieldType(int advanced);             // 0 when none
int BaseToAdvancedFieldType(int base);                 // 0 when none
int VCLToAdvancedFieldType(TQLMVCLFieldType type);     // raises 30289 when none
TQLMVCLFieldType AdvancedToVCLFieldType(int advanced); // ftUnknown when none
std::string AdvancedFieldTypeToName(int advanced);     // "Unknown" when none
// The name messages print for a base type ("SIGNEDINT32"); "Unknown" when none.
std::string BaseFieldTypeToName(int base);

// Bytes a value of the base type takes in a record buffer and in a
// TQLMVariant, for a declared size of `size` characters or bytes. Raises
// 30050 for a code outside 1-24.
int32_t GetValueSize(int base, int32_t size);

// The bytes a value of an integer base type (bftSignedInt8 ..
// bftUnsignedInt32) takes; 0 for another type.
inline int32_t IntegerTypeWidth(int base) {
    switch (base) {
    case bftSignedInt8:
    case bftUnsignedInt8:
        return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
        return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
        return 4;
    case bftSignedInt64:
        return 8;
    default:
        return 0;
    }
}

// Whether a base type holds an integer (bftSignedInt8 .. bftUnsignedInt32).
inline bool IsIntegerBaseType(int base) {
    return IntegerTypeWidth(base) != 0;
}

// Raises std::logic_error: the caller asked for an integer of a base type
// that holds none.
[[noreturn]] void ThrowNotIntegerType(int base);

template <class T>
int64_t LoadStoredAs(const void* bytes) {
    T stored;
    std::memcpy(&stored, bytes, sizeof stored);
    return static_cast<int64_t>(stored);
}

// The value an integer base type (bftSignedInt8 .. bftUnsignedInt32) stores
// at `bytes`, widened to 64 bits. In line, as scans call it for every row.
// A type that holds no integer (a type added later too) raises
// std::logic_error rather than reading a wrong width.
inline int64_t LoadStoredInteger(int base, const void* bytes) {
    switch (base) {
    case bftSignedInt8:
        return LoadStoredAs<int8_t>(bytes);
    case bftSignedInt16:
        return LoadStoredAs<int16_t>(bytes);
    case bftSignedInt32:
        return LoadStoredAs<int32_t>(bytes);
    case bftSignedInt64:
        return LoadStoredAs<int64_t>(bytes);
    case bftUnsignedInt8:
        return LoadStoredAs<uint8_t>(bytes);
    case bftUnsignedInt16:
        return LoadStoredAs<uint16_t>(bytes);
    case bftUnsignedInt32:
        return LoadStoredAs<uint32_t>(bytes);
    default:
        ThrowNotIntegerType(base);
    }
}

bool IsBLOBBaseFieldType(int base);
bool IsBLOBAdvancedFieldType(int advanced);
bool IsVarStringBaseFieldType(int base);
bool IsVarStringAdvancedFieldType(int advanced);
bool IsStringBaseFieldType(int base);
bool IsStringAdvancedFieldType(int advanced);
bool IsWideBaseFieldType(int base);
bool IsWideAdvancedFieldType(int advanced);
bool IsBytesAdvancedFieldType(int advanced);
bool IsAutoincAdvancedFieldType(int advanced);
bool IsNumericBaseFieldType(int base);
bool IsDateTimeBaseFieldType(int base);
// Allowed as CAST target, foreign-key column and UNION column.
bool IsScalarAdvancedFieldType(int advanced);
