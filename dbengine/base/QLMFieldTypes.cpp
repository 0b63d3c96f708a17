/*
 * Maps between SQL type names, advanced field types, base field types and the dataset framework's
 * types through one constant table, in which each lookup scans for the first matching row. The two
 * lookups called per value and per parameter build static arrays from the same scan on their first
 * call, so their answers match the scan's. Also gives the bytes a base type's value takes, plus
 * range tests that group the type codes.
 */
#include "dbengine/base/QLMFieldTypes.h"

#include "dbengine/base/EQLMException.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

using V = TQLMVCLFieldType;

// Order decides every reverse lookup: advanced 21 is named "FLOAT", not "DOUBLE"; base 7 is named
// "SIGNEDINT32"; ftLargeint maps to 8 through "SIGNEDINT64"; the four BLOB rows let four framework
// types map to 31.
constexpr TSQLFieldType kSQLFieldTypes[kSQLFieldTypeCount] = {
    {"CHAR", 1, 1, V::ftFixedChar},
    {"FIXEDCHAR", 1, 1, V::ftFixedChar},
    {"STRING", 2, 3, V::ftString},
    {"VARCHAR", 2, 3, V::ftString},
    {"VARCHAR2", 2, 3, V::ftString},
    {"WIDECHAR", 3, 2, V::ftWideString},
    {"FIXEDWIDECHAR", 3, 2, V::ftWideString},
    {"WIDESTRING", 4, 4, V::ftWideString},
    {"WIDEVARCHAR", 4, 4, V::ftWideString},
    {"SIGNEDINT16", 6, 6, V::ftSmallint},
    {"SMALLINT", 6, 6, V::ftSmallint},
    {"SIGNEDINT8", 5, 5, V::ftSmallint},
    {"SHORTINT", 5, 5, V::ftSmallint},
    {"SIGNEDINT32", 7, 7, V::ftInteger},
    {"INTEGER", 7, 7, V::ftInteger},
    {"SIGNEDINT64", 8, 8, V::ftLargeint},
    {"LARGEINT", 8, 8, V::ftLargeint},
    {"INT64", 8, 8, V::ftLargeint},
    {"UNSIGNEDINT16", 10, 10, V::ftWord},
    {"WORD", 10, 10, V::ftWord},
    {"UNSIGNEDINT8", 9, 9, V::ftWord},
    {"BYTE", 9, 9, V::ftWord},
    {"UNSIGNEDINT32", 11, 11, V::ftLargeint},
    {"CARDINAL", 11, 11, V::ftLargeint},
    {"AUTOINC", 12, 7, V::ftAutoInc},
    {"AUTOINCSHORTINT", 13, 5, V::ftAutoInc},
    {"AUTOINCSMALLINT", 14, 6, V::ftAutoInc},
    {"AUTOINCINTEGER", 15, 7, V::ftAutoInc},
    {"AUTOINCLARGEINT", 16, 8, V::ftLargeint},
    {"AUTOINCBYTE", 17, 9, V::ftAutoInc},
    {"AUTOINCWORD", 18, 10, V::ftAutoInc},
    {"AUTOINCCARDINAL", 19, 11, V::ftAutoInc},
    {"FLOAT", 21, 13, V::ftFloat},
    {"SINGLE", 20, 12, V::ftFloat},
    {"DOUBLE", 21, 13, V::ftFloat},
    {"EXTENDED", 22, 14, V::ftFloat},
    {"LOGICAL", 23, 21, V::ftBoolean},
    {"BOOLEAN", 23, 21, V::ftBoolean},
    {"BOOL", 23, 21, V::ftBoolean},
    {"BIT", 23, 21, V::ftBoolean},
    {"CURRENCY", 24, 22, V::ftCurrency},
    {"MONEY", 24, 22, V::ftCurrency},
    {"DATE", 25, 15, V::ftDate},
    {"TIME", 26, 16, V::ftTime},
    {"DATETIME", 27, 17, V::ftDateTime},
    {"TIMESTAMP", 28, 17, V::ftTimeStamp},
    {"BYTES", 29, 23, V::ftBytes},
    {"VARBYTES", 30, 24, V::ftVarBytes},
    {"BLOB", 31, 18, V::ftBlob},
    {"BLOB", 31, 18, V::ftParadoxOle},
    {"BLOB", 31, 18, V::ftTypedBinary},
    {"BLOB", 31, 18, V::ftDBaseOle},
    {"GRAPHIC", 32, 18, V::ftGraphic},
    {"MEMO", 33, 19, V::ftMemo},
    {"CLOB", 33, 19, V::ftMemo},
    {"FORMATTEDMEMO", 34, 19, V::ftFmtMemo},
    {"WIDEMEMO", 35, 20, V::ftMemo},
    {"WIDECLOB", 35, 20, V::ftMemo},
};

// Linear scan in table order; the pointer refers into the static table, or is nullptr when no row
// matches.
template <class Match>
const TSQLFieldType* FindFirst(Match match) {
    for (const auto& row : kSQLFieldTypes)
        if (match(row))
            return &row;
    return nullptr;
}

// Advanced types are small numbers: those below this have a table entry.
constexpr int kBaseTypeTableSize = 64;

bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

} // namespace

const TSQLFieldType* SQLFieldTypes() {
    return kSQLFieldTypes;
}

int AdvancedToBaseFieldType(int advanced) {
    // Asked for every value a query reads: the first row of each advanced
    // type is looked up once.
    static const std::array<int, kBaseTypeTableSize> kBaseOf = [] {
        // Zero-filled, so an advanced type with no row, such as 0, maps to 0.
        std::array<int, kBaseTypeTableSize> table{};
        for (int type = 0; type < kBaseTypeTableSize; ++type) {
            auto* row = FindFirst([&](const TSQLFieldType& r) { return r.AdvancedType == type; });
            table[static_cast<size_t>(type)] = row ? row->BaseType : 0;
        }
        return table;
    }();
    // Codes outside 0-63, negative ones included, fall back to the scan.
    if (advanced >= 0 && advanced < kBaseTypeTableSize)
        return kBaseOf[static_cast<size_t>(advanced)];
    auto* row = FindFirst([&](const TSQLFieldType& r) { return r.AdvancedType == advanced; });
    return row ? row->BaseType : 0;
}

int BaseToAdvancedFieldType(int base) {
    auto* row = FindFirst([&](const TSQLFieldType& r) { return r.BaseType == base; });
    return row ? row->AdvancedType : 0;
}

int VCLToAdvancedFieldType(TQLMVCLFieldType type) {
    // Asked for every parameter of every run of a statement: the first row
    // of each type is looked up once; -1 where there is none.
    static const std::array<int, 256> kAdvancedOf = [] {
        // One slot for each of the 256 values the uint8-based enumeration can hold.
        std::array<int, 256> table{};
        for (size_t code = 0; code < table.size(); ++code) {
            const auto vcl = static_cast<TQLMVCLFieldType>(code);
            auto* row = FindFirst([&](const TSQLFieldType& r) { return r.VCLType == vcl; });
            // -1 marks a framework type with no row.
            table[code] = row ? row->AdvancedType : -1;
        }
        return table;
    }();
    const int advanced = kAdvancedOf[static_cast<uint8_t>(type)];
    if (advanced >= 0)
        return advanced;
    // A -1 is searched again; as the array came from this same scan, that finds nothing and raises
    // 30289.
    auto* row = FindFirst([&](const TSQLFieldType& r) { return r.VCLType == type; });
    if (!row)
        throw EQLMException::CreateFmt(30289, "Unknown DataType: '%s'",
                                       {std::to_string(static_cast<int>(type))});
    return row->AdvancedType;
}

TQLMVCLFieldType AdvancedToVCLFieldType(int advanced) {
    auto* row = FindFirst([&](const TSQLFieldType& r) { return r.AdvancedType == advanced; });
    return row ? row->VCLType : TQLMVCLFieldType::ftUnknown;
}

std::string AdvancedFieldTypeToName(int advanced) {
    auto* row = FindFirst([&](const TSQLFieldType& r) { return r.AdvancedType == advanced; });
    return row ? row->Name : "Unknown";
}

std::string BaseFieldTypeToName(int base) {
    auto* row = FindFirst([&](const TSQLFieldType& r) { return r.BaseType == base; });
    return row ? row->Name : "Unknown";
}

// Texts add one terminator, counted in characters: a WIDESTRING of size 10 takes (10 + 1) * 2 = 22
// bytes, a STRING of size 10 takes 11. BYTES and VARBYTES take exactly the declared size.
int32_t GetValueSize(int base, int32_t size) {
    switch (base) {
    case bftChar:
    case bftString:
        return size + 1;
    case bftWideChar:
    case bftWideString:
        return (size + 1) * 2;
    case bftSignedInt8:
    case bftUnsignedInt8:
        return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
        return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
        return 4;
    case bftSignedInt64:
    case bftFloat:
    case bftDateTime:
    // BLOB, MEMO and WIDEMEMO values take 8 bytes whatever their declared size.
    case bftBlob:
    case bftMemo:
    case bftWideMemo:
    case bftCurrency:
        return 8;
    case bftExtended:
        return 10;
    case bftBytes:
    case bftVarBytes:
        return size;
    default:
        // Reached for 0 and for codes above 24; the message names the type, or "Unknown" when it
        // has no row.
        throw EQLMException::CreateFmt(30050, "Unknown DataType: '%s'",
                                       {BaseFieldTypeToName(base)});
    }
}

// Base 18-20: BLOB, MEMO and WIDEMEMO.
bool IsBLOBBaseFieldType(int base) {
    return InRange(base, 18, 20);
}
// Advanced 31-35, so GRAPHIC and FORMATTEDMEMO count as BLOBs too.
bool IsBLOBAdvancedFieldType(int advanced) {
    return InRange(advanced, 31, 35);
}
bool IsVarStringBaseFieldType(int base) {
    return base == 3 || base == 4;
}
bool IsVarStringAdvancedFieldType(int advanced) {
    return advanced == 2 || advanced == 4;
}
// Includes the memo base types 19 and 20 but not BLOB 18.
bool IsStringBaseFieldType(int base) {
    return InRange(base, 1, 4) || base == 19 || base == 20;
}
bool IsStringAdvancedFieldType(int advanced) {
    return InRange(advanced, 1, 4);
}
bool IsWideBaseFieldType(int base) {
    return base == 2 || base == 4 || base == 20;
}
bool IsWideAdvancedFieldType(int advanced) {
    return advanced == 3 || advanced == 4 || advanced == 35;
}
bool IsBytesAdvancedFieldType(int advanced) {
    return advanced == 29 || advanced == 30;
}
// All eight autoincrement types, AUTOINC through AUTOINCCARDINAL.
bool IsAutoincAdvancedFieldType(int advanced) {
    return InRange(advanced, 12, 19);
}
// The integers and floats 5-14 plus CURRENCY 22; LOGICAL 21 is not numeric here.
bool IsNumericBaseFieldType(int base) {
    return InRange(base, 5, 14) || base == 22;
}
bool IsDateTimeBaseFieldType(int base) {
    return InRange(base, 15, 17);
}
// 1-28 leaves out BYTES, VARBYTES and every BLOB type.
bool IsScalarAdvancedFieldType(int advanced) {
    return InRange(advanced, 1, 28);
}

void ThrowNotIntegerType(int base) {
    throw std::logic_error("Not an integer type: " + BaseFieldTypeToName(base));
}
