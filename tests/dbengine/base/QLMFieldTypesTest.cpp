/*
 * Checks the field-type helpers: the name tables for base and advanced types, the conversions
 * among base, advanced and VCL types, value sizes and integer widths per base type, loading
 * integers from stored bytes, the type-class predicates, and the base64 and hex blob decoders.
 * Unknown input is handled two ways: some lookups return the name "Unknown", zero or ftUnknown,
 * while others throw an EQLMException whose native error and full message are compared exactly.
 */
#include "dbengine/base/QLMFieldTypes.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMTextEncoding.h"
#include "dbengine/base/TStringFormat.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

// Numbers past the end of each table give the name "Unknown" rather than throwing: 25 is one past
// the last base type the mapping loop covers (0..24), and 36 is one past the highest advanced
// number in that table (35). Advanced type 0 maps back to base 0.
TEST(QLMFieldTypes, NamesAndMappingTakeTheFirstRow) {
    EXPECT_EQ(BaseFieldTypeToName(5), "SIGNEDINT8");
    EXPECT_EQ(BaseFieldTypeToName(6), "SIGNEDINT16");
    EXPECT_EQ(BaseFieldTypeToName(13), "FLOAT");
    EXPECT_EQ(BaseFieldTypeToName(21), "LOGICAL");
    EXPECT_EQ(BaseFieldTypeToName(25), "Unknown");
    EXPECT_EQ(AdvancedFieldTypeToName(aftWideMemo), "WIDEMEMO");
    EXPECT_EQ(AdvancedFieldTypeToName(36), "Unknown");
    EXPECT_EQ(AdvancedToBaseFieldType(aftTimeStamp), bftDateTime);
    EXPECT_EQ(AdvancedToBaseFieldType(aftAutoInc), bftSignedInt32);
    EXPECT_EQ(AdvancedToBaseFieldType(0), 0);

    // Entry n is the advanced type for base type n, so every base number is checked. The order is
    // not the identity: base 2 gives 3 and base 3 gives 2, and base 21 gives 23 while 12 gives 20.
    const int baseToAdvanced[25] = {0,  1,  3,  2,  4,  5,  6,  7,  8,  9,  10, 11, 20,
                                    21, 22, 25, 26, 27, 31, 33, 35, 23, 24, 29, 30};
    for (int base = 0; base <= 24; ++base)
        EXPECT_EQ(BaseToAdvancedFieldType(base), baseToAdvanced[base]) << base;

    using V = TQLMVCLFieldType;
    EXPECT_EQ(VCLToAdvancedFieldType(V::ftWideString), aftWideChar);
    EXPECT_EQ(VCLToAdvancedFieldType(V::ftFloat), aftDouble);
    EXPECT_EQ(VCLToAdvancedFieldType(V::ftLargeint), aftLargeInt);
    EXPECT_EQ(VCLToAdvancedFieldType(V::ftWord), aftWord);
    EXPECT_EQ(VCLToAdvancedFieldType(V::ftSmallint), aftSmallInt);
    EXPECT_EQ(VCLToAdvancedFieldType(V::ftAutoInc), aftAutoInc);
    EXPECT_EQ(VCLToAdvancedFieldType(V::ftMemo), aftMemo);
    EXPECT_EQ(AdvancedToVCLFieldType(aftCardinal), V::ftLargeint);
    EXPECT_EQ(AdvancedToVCLFieldType(aftAutoIncLargeInt), V::ftLargeint);
    EXPECT_EQ(AdvancedToVCLFieldType(aftWideMemo), V::ftMemo);
    EXPECT_EQ(AdvancedToVCLFieldType(40), V::ftUnknown);
    // Each VCL type without an advanced counterpart throws. The message quotes the enum's integer
    // value, unlike GetValueSize below, which quotes the text 'Unknown' and uses a different
    // native error.
    for (V unknown : {V::ftBCD, V::ftUnknown, V::ftGuid}) {
        try {
            VCLToAdvancedFieldType(unknown);
            FAIL();
        } catch (const EQLMException& e) {
            EXPECT_EQ(e.NativeError(), 30289);
            EXPECT_EQ(e.Message(), "Unknown DataType: '" +
                                       std::to_string(static_cast<int>(unknown)) +
                                       "' - Native error: 30289");
        }
    }
}

TEST(QLMFieldTypes, ValueSizes) {
    struct TCase {
        int type;
        int32_t size;
        int32_t expected;
    };
    // Character types add one terminator unit: bftChar of 10 gives 11, bftWideChar of 10 gives 22
    // (eleven two-byte units), bftWideString of 3 gives 8 and bftString of 0 gives 1. Fixed-width
    // types ignore the size (bftSignedInt8 with 9 is still 1), and byte types return the size
    // unchanged.
    const TCase cases[] = {{bftChar, 10, 11},      {bftWideChar, 10, 22}, {bftString, 0, 1},
                           {bftWideString, 3, 8},  {bftSignedInt8, 9, 1}, {bftUnsignedInt16, 0, 2},
                           {bftLogical, 0, 2},     {bftSingle, 0, 4},     {bftDate, 0, 4},
                           {bftSignedInt64, 0, 8}, {bftDateTime, 0, 8},   {bftWideMemo, 0, 8},
                           {bftExtended, 0, 10},   {bftBytes, 16, 16},    {bftVarBytes, 5, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(GetValueSize(c.type, c.size), c.expected) << c.type;
    try {
        GetValueSize(25, 0);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
    }
}

// Every integer type reads its own width and sign; a type that holds no
// integer is refused rather than read as some width.
TEST(QLMFieldTypes, StoredIntegersReadTheirTypesWidth) {
    // Eight 0xFF bytes make width and sign visible. Signed types read -1 at every width, and
    // unsigned types read all ones at their own width, so a load of the wrong width or sign gives
    // a different value.
    const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct TCase {
        int type;
        int32_t width;
        int64_t expected;
    };
    const TCase cases[] = {{bftSignedInt8, 1, -1},           {bftSignedInt16, 2, -1},
                           {bftSignedInt32, 4, -1},          {bftSignedInt64, 8, -1},
                           {bftUnsignedInt8, 1, 0xFF},       {bftUnsignedInt16, 2, 0xFFFF},
                           {bftUnsignedInt32, 4, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(IntegerTypeWidth(c.type), c.width) << c.type;
        EXPECT_EQ(LoadStoredInteger(c.type, ones), c.expected) << c.type;
    }
    // Non-integer types, bftUnknown and the first number past bftVarBytes all report width 0, and
    // the load throws std::logic_error for them.
    for (int type : {int(bftUnknown), int(bftDate), int(bftTime), int(bftLogical), int(bftFloat),
                     int(bftVarBytes) + 1}) {
        EXPECT_EQ(IntegerTypeWidth(type), 0) << type;
        EXPECT_THROW(LoadStoredInteger(type, ones), std::logic_error) << type;
    }
}

TEST(QLMFieldTypes, Classes) {
    EXPECT_TRUE(IsStringBaseFieldType(bftMemo));
    EXPECT_FALSE(IsStringBaseFieldType(bftBlob));
    EXPECT_TRUE(IsWideBaseFieldType(bftWideMemo));
    EXPECT_TRUE(IsNumericBaseFieldType(bftCurrency));
    EXPECT_FALSE(IsNumericBaseFieldType(bftLogical));
    EXPECT_TRUE(IsAutoincAdvancedFieldType(aftAutoIncCardinal));
    EXPECT_TRUE(IsScalarAdvancedFieldType(aftTimeStamp));
    EXPECT_FALSE(IsScalarAdvancedFieldType(aftBytes));
    EXPECT_TRUE(IsWideAdvancedFieldType(aftWideMemo));
    EXPECT_FALSE(IsVarStringBaseFieldType(bftChar));
}

// The base64 decoder skips the blank in "YW Jj" but rejects '#' with EStringFormat. The hex
// decoder accepts a 0x prefix, and for an empty string it yields a block that tests false. Wide
// strings count two bytes per character, so 3 characters give 6, against 3 for memo.
TEST(QLMTextEncoding, BlobLiteralsAndTextSizes) {
    EXPECT_EQ(EncodeMIME64("abc", 3), "YWJj");
    TQLMMemoryBlock fromBase64 = DecodeMIME64ToBuffer("YW Jj");
    ASSERT_EQ(fromBase64.Size(), 3);
    EXPECT_EQ(std::memcmp(fromBase64.Get(), "abc", 3), 0);
    TQLMMemoryBlock fromHex = DecodeHexToBuffer("0x1F20");
    ASSERT_EQ(fromHex.Size(), 2);
    EXPECT_EQ(fromHex.Bytes()[0], 0x1F);
    EXPECT_FALSE(DecodeHexToBuffer(""));
    EXPECT_THROW(DecodeMIME64ToBuffer("a#b"), EStringFormat);
    EXPECT_EQ(GetStringDataSize("abc", aftWideString), 6);
    EXPECT_EQ(GetStringDataSize("abc", aftMemo), 3);
}
