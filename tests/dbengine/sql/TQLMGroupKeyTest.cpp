/*
 * Checks three things about TQLMGroupKey: the bytes Append writes for each value type, that those
 * bytes order and match as the values do, and which field types Takes and TakesByText accept. Each
 * test value is a setter closure that fills a TQLMVariant. KeyOf runs the setters in order and
 * appends every value to one key string. Hex renders that string so byte cases can be written and
 * compared as text. TextKey and WideTextKey build the expected text keys from the collation
 * itself, so those cases do not depend on the collation's bytes.
 */
#include "dbengine/sql/TQLMGroupKey.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMVariant.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using TSetValue = std::function<void(TQLMVariant&)>;

// Each setter fills a fresh variant, so no value carries over from the one before. The column keys
// are concatenated, so a key of two columns is the first column's bytes followed by the second's.
std::string KeyOf(const std::vector<TSetValue>& values) {
    std::string key;
    for (const TSetValue& set : values) {
        TQLMVariant value;
        set(value);
        TQLMGroupKey::Append(value, key);
    }
    return key;
}

// Wraps one setter in a one-element list to get a single column's key.
std::string KeyOf(const TSetValue& set) {
    return KeyOf(std::vector<TSetValue>{set});
}

// Writes two uppercase digits per byte, separated by spaces; for example, bytes 0x01 0x2C give "01
// 2C".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        if (!hex.empty())
            hex += ' ';
        // The unsigned cast stops bytes of 0x80 and above from being shifted as negative chars.
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

// A text's key: set, then its collation bytes.
std::string TextKey(const std::string& text) {
    // The leading 1 is the set marker that every non-NULL case expects before the value's bytes.
    std::string key(1, '\1');
    TQLMCollation::AppendSortKey(text, key);
    return Hex(key);
}

std::string WideTextKey(const std::u16string& text) {
    std::string key(1, '\1');
    // The text is passed as a byte pointer plus its length in UTF-16 characters.
    TQLMCollation::AppendSortKeyWide(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                     key);
    return Hex(key);
}

// The length is the byte count, so an embedded zero stays in the buffer; the MEMO case "x\0y"
// passes 3 bytes yet expects only the key of "x".
TSetValue Memo(const std::string& text, int type = bftMemo) {
    return [=](TQLMVariant& value) {
        value.SetBuffer(text.data(), static_cast<int32_t>(text.size()), type, true);
    };
}

TSetValue WideMemo(const std::u16string& text) {
    return [=](TQLMVariant& value) {
        // A UTF-16 text's length in bytes is twice its character count.
        value.SetBuffer(text.data(), static_cast<int32_t>(text.size() * 2), bftWideMemo, true);
    };
}

TSetValue DateTime(int32_t date, int32_t time) {
    return [=](TQLMVariant& value) { value.SetAsNativeDateTime({date, time}); };
}

TSetValue Double(double number) {
    return [=](TQLMVariant& value) { value.SetAsDouble(number); };
}

TSetValue Integer(int32_t number) {
    return [=](TQLMVariant& value) { value.SetAsInteger(number); };
}

TSetValue Varchar(const std::string& text) {
    return [=](TQLMVariant& value) { value.SetAsString(text); };
}

// A cleared value of any type is NULL, and its whole key is the single byte 00.
const TSetValue kNull = [](TQLMVariant& value) { value.Clear(bftSignedInt32); };

// The bytes of a value of each type a group key takes: a byte for NULL or
// set, then numbers big-endian with the sign bit turned (negative floating
// values with every bit), dates and times as their day and millisecond
// numbers, a date-time as both, texts as their collation bytes as far as
// their first zero character.
TEST(TQLMGroupKey, WritesTheBytesOfEachTypeItTakes) {
    // Worked examples: 300 is 0x12C, so eight bytes with the top bit turned give 80 00 00 00 00 00
    // 01 2C. For -5, the two's complement ends in FB, and turning the sign bit of its leading FF
    // gives 7F. The DATE 730000 is 0x0B2390, written as 80 0B 23 90.
    const struct {
        const char* type;
        TSetValue value;
        std::string bytes;
    } cases[] = {
        {"NULL", kNull, "00"},
        {"SMALLINT", [](TQLMVariant& v) { v.SetAsSmallInt(300); }, "01 80 00 00 00 00 00 01 2C"},
        {"SHORTINT", [](TQLMVariant& v) { v.SetAsShortInt(-1); }, "01 7F FF FF FF FF FF FF FF"},
        {"INTEGER", Integer(-5), "01 7F FF FF FF FF FF FF FB"},
        {"LARGEINT", [](TQLMVariant& v) { v.SetAsLargeInt(int64_t{1} << 40); },
         "01 80 00 01 00 00 00 00 00"},
        {"BYTE", [](TQLMVariant& v) { v.SetAsByte(200); }, "01 80 00 00 00 00 00 00 C8"},
        {"WORD", [](TQLMVariant& v) { v.SetAsWord(65535); }, "01 80 00 00 00 00 00 FF FF"},
        {"CARDINAL", [](TQLMVariant& v) { v.SetAsCardinal(4'000'000'000u); },
         "01 80 00 00 00 EE 6B 28 00"},
        {"DATE", [](TQLMVariant& v) { v.SetAsNativeDate(730'000); }, "01 80 0B 23 90"},
        {"TIME", [](TQLMVariant& v) { v.SetAsNativeTime(3'723'000); }, "01 80 38 CE F8"},
        {"TIMESTAMP", DateTime(730'000, 3'723'000), "01 80 0B 23 90 80 38 CE F8"},
        {"TIMESTAMP before day 0", DateTime(-2, 1), "01 7F FF FF FE 80 00 00 01"},
        {"BOOLEAN false", [](TQLMVariant& v) { v.SetAsBoolean(false); }, "01 00"},
        {"BOOLEAN true", [](TQLMVariant& v) { v.SetAsBoolean(true); }, "01 01"},
        {"SINGLE", [](TQLMVariant& v) { v.SetAsSingle(1.5f); }, "01 BF F8 00 00 00 00 00 00"},
        {"DOUBLE", Double(-2.0), "01 3F FF FF FF FF FF FF FF"},
        {"DOUBLE -0", Double(-0.0), "01 80 00 00 00 00 00 00 00"},
        {"DOUBLE NaN", Double(std::nan("")), "01 FF FF FF FF FF FF FF FF"},
        {"CURRENCY", [](TQLMVariant& v) { v.SetAsCurrency(12.5); }, "01 C0 29 00 00 00 00 00 00"},
        {"VARCHAR", Varchar("aBc"), TextKey("aBc")},
        {"CHAR", [](TQLMVariant& v) { v.SetTypedValue("Ab", bftChar); }, TextKey("Ab")},
        {"MEMO", Memo(std::string("x\0y", 3)), TextKey("x")},
        {"FORMATTEDMEMO", Memo("Note"), TextKey("Note")},
        {"WIDEVARCHAR", [](TQLMVariant& v) { v.SetAsWideString(u"Ab"); }, WideTextKey(u"Ab")},
        {"WIDECHAR", [](TQLMVariant& v) { v.SetTypedValue(u"zY", bftWideChar); },
         WideTextKey(u"zY")},
        {"WIDEMEMO", WideMemo(u"Note"), WideTextKey(u"Note")},
    };
    // The failure message names the case's type.
    for (const auto& c : cases)
        EXPECT_EQ(Hex(KeyOf(c.value)), c.bytes) << c.type;
}

// Keys compare as plain bytes in the order of a sort index over the
// columns, and are equal exactly where the values compare equal: in each
// column's run of keys, each goes after the one before it, or is its equal
// where marked (=).
TEST(TQLMGroupKey, KeysOrderAsTheirValues) {
    // Infinities mark the ends of the floating run; the run expects NaN, of either sign, to come
    // after +infinity.
    const double infinity = std::numeric_limits<double>::infinity();
    struct TRow {
        std::vector<TSetValue> values;
        // When set, the row's key must equal the previous key byte for byte instead of coming
        // after it.
        bool equalToBefore = false;
    };
    // In the two-column runs the first column decides before the second. NULL with "z" starts 00,
    // so it comes before 1 with NULL, which starts 01. "X" with 0 follows "x" with 9 because the
    // text bytes differ first.
    const struct {
        const char* what;
        std::vector<TRow> rows;
    } runs[] = {
        {"integers",
         {{{kNull}},
          {{Integer(std::numeric_limits<int32_t>::min())}},
          {{Integer(-1)}},
          {{Integer(0)}},
          {{Integer(70'000)}}}},
        {"floating values",
         {{{kNull}},
          {{Double(-infinity)}},
          {{Double(-2.5)}},
          {{Double(-0.0)}},
          {{Double(0.0)}, true},
          {{Double(1e-300)}},
          {{Double(infinity)}},
          {{Double(std::nan(""))}},
          {{Double(-std::nan(""))}, true}}},
        {"date-times",
         {{{kNull}},
          {{DateTime(-1, 86'399'999)}},
          {{DateTime(730'000, 0)}},
          {{DateTime(730'000, 1)}},
          {{DateTime(730'000, 86'399'999)}},
          {{DateTime(730'001, 0)}}}},
        {"texts",
         {{{kNull}},
          {{Varchar("a")}},
          {{Varchar("ab")}},
          {{Varchar("aB")}},
          {{Varchar("AB")}},
          {{Varchar("b")}},
          {{Memo("b")}, true},
          {{Varchar(std::string("b\0c", 3))}, true}}},
        {"two columns",
         {{{kNull, Varchar("z")}},
          {{Integer(1), kNull}},
          {{Integer(1), Integer(2)}},
          {{Integer(2), kNull}}}},
        {"a text, then a number",
         {{{Varchar("x"), Integer(9)}},
          {{Varchar("X"), Integer(0)}},
          {{Varchar("xa"), Integer(1)}}}},
    };
    for (const auto& run : runs) {
        // This holds the previous row's key. It starts empty because the first row has nothing to
        // compare against.
        std::string before;
        for (size_t i = 0; i < run.rows.size(); ++i) {
            const std::string key = KeyOf(run.rows[i].values);
            if (run.rows[i].equalToBefore) {
                // The comparison is made on the hex form, so a failure shows both keys' bytes.
                EXPECT_EQ(Hex(key), Hex(before)) << run.what << ", row " << i;
            } else if (i > 0) {
                // std::string compares char_traits<char> characters as unsigned char, so this is
                // the plain byte order a sort index would use.
                EXPECT_LT(before, key) << run.what << ", row " << i;
            }
            before = key;
        }
    }
}

// The types whose values order a sort index: not EXTENDED, nor bytes, nor
// a BLOB but those that hold texts.
TEST(TQLMGroupKey, TakesTheTypesASortIndexOrders) {
    // takes is the expected answer of Takes, and byText the expected answer of TakesByText; byText
    // is true in this table only for the three memo types.
    const struct {
        int type;
        bool takes;
        bool byText;
    } cases[] = {
        {aftString, true, false},    {aftWideChar, true, false},     {aftInteger, true, false},
        {aftAutoInc, true, false},   {aftCardinal, true, false},     {aftDouble, true, false},
        {aftCurrency, true, false},  {aftBoolean, true, false},      {aftDate, true, false},
        {aftTime, true, false},      {aftDateTime, true, false},     {aftTimeStamp, true, false},
        {aftMemo, true, true},       {aftFormattedMemo, true, true}, {aftWideMemo, true, true},
        {aftExtended, false, false}, {aftBytes, false, false},       {aftVarBytes, false, false},
        {aftBlob, false, false},     {aftGraphic, false, false},     {aftUnknown, false, false},
    };
    for (const auto& c : cases) {
        // AdvancedFieldTypeToName labels a failing case with its type's name.
        EXPECT_EQ(TQLMGroupKey::Takes(c.type), c.takes) << AdvancedFieldTypeToName(c.type);
        EXPECT_EQ(TQLMGroupKey::TakesByText(c.type), c.byText) << AdvancedFieldTypeToName(c.type);
    }
}

} // namespace
