/*
 * Checks TQLMVariant through its setters and getters, text and typed conversions, stream form,
 * owned and borrowed buffers, arithmetic, negation, comparison and conversion to TQLMOleVariant.
 * Each test builds values whose type is given at construction, acts on them, and checks the
 * resulting value, type, size or the native error code raised; CodeOf yields the code of the error
 * its lambda raises. The integer tests walk tables of types and values through one helper,
 * SetInteger, so each type is set through the setter of its own width before the operation under
 * test.
 */
#include "dbengine/base/TQLMVariant.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A value of one of the plain integer types (5 to 11), stored in that type.
void SetInteger(TQLMVariant& v, int type, int64_t value) {
    // Each listed case narrows value to its setter's width first, so for type 5 a value of
    // 4294967295 arrives as -1; every type not listed, 11 among them, falls to SetAsCardinal.
    switch (type) {
    case 5:
        return v.SetAsShortInt(static_cast<int8_t>(value));
    case 6:
        return v.SetAsSmallInt(static_cast<int16_t>(value));
    case 7:
        return v.SetAsInteger(static_cast<int32_t>(value));
    case 8:
        return v.SetAsLargeInt(value);
    case 9:
        return v.SetAsByte(static_cast<uint8_t>(value));
    case 10:
        return v.SetAsWord(static_cast<uint16_t>(value));
    case bftDate:
        return v.SetAsNativeDate(static_cast<int32_t>(value));
    case bftTime:
        return v.SetAsNativeTime(static_cast<int32_t>(value));
    default:
        return v.SetAsCardinal(static_cast<uint32_t>(value));
    }
}

TEST(TQLMVariant, TextsAndNull) {
    TQLMVariant v(bftString);
    // An empty text stores no value: the variant becomes null, its length reads -1 and reading it
    // as text raises.
    v.SetAsString("");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.GetStringLength(), -1);
    EXPECT_EQ(CodeOf([&] { v.GetAsString(); }), 30016);
    v.SetAsString("hello");
    // DataSize counts the terminator: "hello" is 5 characters and 6 bytes.
    EXPECT_EQ(v.DataSize(), 6);
    EXPECT_EQ(v.GetStringLength(), 5);
    EXPECT_EQ(v.GetAsWideString(), u"hello");

    TQLMVariant i(bftSignedInt32);
    i.SetAsInteger(5);
    // Text set on an integer-typed value is parsed into that type rather than changing the type.
    i.SetAsString("7");
    EXPECT_EQ(i.GetAsInteger(), 7);
    EXPECT_EQ(i.DataType(), bftSignedInt32);
    i.SetAsInteger(12);
    EXPECT_EQ(i.GetAsString(), "12");
    EXPECT_EQ(CodeOf([&] { i.SetAsString("x"); }), 30051);
    EXPECT_TRUE(i.IsNull()); // a failed set leaves no value behind

    TQLMVariant w(bftWideString);
    w.SetAsWideString(u"ab");
    // Wide text reports its length in characters, as its size() does: u"ab" gives 2.
    EXPECT_EQ(w.GetAsWideString().size(), 2u);
    EXPECT_EQ(w.GetStringLength(), 2);

    // Texts one after another into the same value: of the same length, then
    // shorter, longer and empty; a borrowed buffer is never written.
    TQLMVariant t(bftString);
    for (const char* text : {"abcd", "wxyz", "ab", "longer", "sizes"}) {
        t.SetAsString(text);
        EXPECT_EQ(t.GetAsString(), text);
        EXPECT_EQ(t.DataSize(), static_cast<int32_t>(std::strlen(text) + 1));
    }
    t.SetAsString("");
    EXPECT_TRUE(t.IsNull());
    char borrowed[] = "abcd";
    // The final false hands over a buffer the variant does not own; the check after the next set
    // shows the new text went elsewhere.
    t.SetBuffer(borrowed, sizeof borrowed, bftString, false);
    t.SetAsString("wxyz");
    EXPECT_EQ(t.GetAsString(), "wxyz");
    EXPECT_STREQ(borrowed, "abcd");
    // A wide text of the same length and then a longer one each replace the previous text whole.
    w.SetAsWideString(u"cd");
    EXPECT_EQ(w.GetAsWideString(), u"cd");
    w.SetAsWideString(u"efg");
    EXPECT_EQ(w.GetAsWideString(), u"efg");

    TQLMVariant untyped;
    // A variant made without a type takes the type of its first setter.
    untyped.SetAsDouble(2.5);
    EXPECT_EQ(untyped.DataType(), bftFloat);
    EXPECT_EQ(untyped.GetAsString(), "2.5");
}

TEST(TQLMVariant, TypedValuesConvertBothWays) {
    TQLMVariant d(bftDateTime);
    d.SetAsDateTime(45351.25); // 2024-02-29 06:00
    // The fraction .25 of a day is 6 hours, kept in the native form as 6 × 3,600,000 = 21,600,000
    // milliseconds beside the day number.
    EXPECT_EQ(d.GetAsNativeDateTime().Date, DateToDayNumber(2024, 2, 29));
    EXPECT_EQ(d.GetAsNativeDateTime().Time, 21600000);
    EXPECT_DOUBLE_EQ(d.GetAsDateTime(), 45351.25);
    EXPECT_EQ(d.GetAsString(), "2024-02-29 06:00:00");
    // GetAsDate drops the time part, leaving the whole day 45351.
    EXPECT_DOUBLE_EQ(d.GetAsDate(), 45351);

    TQLMVariant b(bftLogical);
    b.SetAsBoolean(true);
    int16_t stored = 0; // the value need not be aligned
    std::memcpy(&stored, b.Data(), sizeof stored);
    // True is stored as the 16-bit -1, yet reads back as integer 1.
    EXPECT_EQ(stored, -1);
    EXPECT_EQ(b.GetAsInteger(), 1);
    b.SetAsString("false");
    EXPECT_FALSE(b.GetAsBoolean());

    TQLMVariant e(bftExtended);
    // 2^62 + 1 needs 63 bits of precision, more than the 53 of a double, so getting it back
    // unchanged shows the extended value holds it exactly.
    e.SetAsExtended(TQLMExtended::FromInt64((int64_t{1} << 62) + 1));
    EXPECT_EQ(e.GetAsLargeInt(), (int64_t{1} << 62) + 1);
    e.SetAsDouble(-1.5);
    EXPECT_EQ(e.GetAsExtended().ToDouble(), -1.5);
    // Setting a double keeps the extended type's 10-byte size.
    EXPECT_EQ(e.DataSize(), 10);
}

TEST(TQLMVariant, StreamForm) {
    TQLMMemoryStream s;
    TQLMVariant null32(bftSignedInt32);
    // A null value is written as two bytes only, with no payload after them.
    null32.SaveToStream(s);
    EXPECT_EQ(s.GetSize(), 2);
    EXPECT_EQ(static_cast<const uint8_t*>(s.Memory())[0], 7);
    EXPECT_EQ(static_cast<const uint8_t*>(s.Memory())[1], 255);

    TQLMVariant text(bftString);
    text.SetAsString("abc");
    text.SaveToStream(s);
    s.SetPosition(0);
    TQLMVariant a;
    TQLMVariant b;
    // Values come back in the order written: the null keeps its type, the text its characters.
    a.LoadFromStream(s);
    b.LoadFromStream(s);
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.DataType(), bftSignedInt32);
    EXPECT_EQ(b.GetAsString(), "abc");

    // A damaged size is refused instead of allocating what the stream lacks.
    TQLMMemoryStream bad;
    // This header is followed by one byte only, while the truncated copy below stops after three
    // bytes; each is refused with its own code.
    const uint8_t header[] = {3, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'x'};
    bad.Write(header, sizeof header);
    bad.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { a.LoadFromStream(bad); }), 10186);
    TQLMMemoryStream truncated;
    truncated.Write(header, 3);
    truncated.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { a.LoadFromStream(truncated); }), 10185);
}

TEST(TQLMVariant, BuffersAndBorrowing) {
    TQLMVariant source(bftSignedInt16);
    source.SetAsSmallInt(300);
    TQLMVariant borrowed;
    // Assign with false borrows: both variants point at the same bytes.
    borrowed.Assign(source, false);
    EXPECT_EQ(borrowed.Data(), source.Data());
    source.SetAsSmallInt(301); // same type and size: written in place
    EXPECT_EQ(borrowed.GetAsSmallInt(), 301);
    TQLMVariant copied;
    // Assign with its default copies into storage of its own.
    copied.Assign(source);
    EXPECT_NE(copied.Data(), source.Data());

    int16_t out = 0;
    // CopyToBuffer writes the value into a buffer of at least its size and returns true; a 1-byte
    // buffer for this 2-byte value raises rather than truncating.
    EXPECT_TRUE(copied.CopyToBuffer(&out, 2));
    EXPECT_EQ(out, 301);
    EXPECT_EQ(CodeOf([&] { copied.CopyToBuffer(&out, 1); }), 20056);
    copied.SetNull();
    // A null value copies nothing and returns false instead of raising.
    EXPECT_FALSE(copied.CopyToBuffer(&out));

    TQLMVariant grow;
    // Growing an owned buffer from 3 to 5 bytes keeps its first bytes; shrinking it to 0 leaves a
    // null.
    grow.SetBuffer("ab", 3, bftString, true);
    grow.SetBufferSize(5);
    EXPECT_EQ(grow.DataSize(), 5);
    EXPECT_EQ(grow.GetAsString().substr(0, 2), "ab");
    grow.SetBufferSize(0);
    EXPECT_TRUE(grow.IsNull());

    TQLMVariant cast(bftString);
    cast.SetAsString("42");
    // CastTo parses the text "42" into the new type, so the byte reads 42.
    cast.CastTo(bftUnsignedInt8);
    EXPECT_EQ(cast.GetAsByte(), 42);
    cast.SetDataType(bftDate); // 42 is a valid day number
    EXPECT_EQ(cast.GetAsNativeDate(), 42);
    // A failed parse leaves the value null here too, as with the integer at the top.
    EXPECT_EQ(CodeOf([&] { cast.SetAsString("x"); }), 30051);
    EXPECT_TRUE(cast.IsNull());
    cast.SetAsNativeDate(QLMNoDate);
    cast.SetDataType(bftString); // no text for "no date": becomes a null string
    EXPECT_TRUE(cast.IsNull());
    EXPECT_EQ(cast.DataType(), bftString);
}

// A BLOB's bytes may come with or without a terminator (a cursor read adds
// one, a value written through a dataset has none): the text is every byte
// up to the first zero, never one byte short.
TEST(TQLMVariant, BlobAsStringKeepsItsLastByte) {
    // bytes and size give the buffer as stored; text is what GetAsString must return for it.
    struct Case {
        const char* bytes;
        int32_t size;
        const char* text;
    };
    // The cases cover a buffer with no terminator, one ending in zero, a single byte, and a zero
    // inside, where the text stops at the first zero: "ab" out of 5 bytes.
    for (const Case& c : {Case{"abc", 3, "abc"}, Case{"abc\0", 4, "abc"}, Case{"a", 1, "a"},
                          Case{"ab\0cd", 5, "ab"}}) {
        for (int type : {bftBlob, bftMemo}) {
            TQLMVariant blob;
            blob.SetBuffer(c.bytes, c.size, type, true);
            EXPECT_EQ(blob.GetAsString(), c.text)
                << c.bytes << " size " << c.size << " type " << type;
        }
    }
    TQLMVariant fromText(bftBlob);
    // Text set on a BLOB-typed value reads back unchanged.
    fromText.SetAsString("xyz");
    EXPECT_EQ(fromText.GetAsString(), "xyz");
}

TEST(TQLMVariant, Arithmetic) {
    TQLMVariant a(bftDateTime);
    TQLMVariant b(bftDateTime);
    // Worked through: 80,000,000 + 10,000,000 = 90,000,000 ms passes a day of 86,400,000 by
    // 3,600,000, so the date takes the carry: 10 + 1 + 1 = 12.
    a.SetAsNativeDateTime({10, 80000000});
    b.SetAsNativeDateTime({1, 10000000});
    a.Add(b);
    EXPECT_EQ(a.GetAsNativeDateTime().Date, 12);
    EXPECT_EQ(a.GetAsNativeDateTime().Time, 3600000);

    TQLMVariant nullLeft(bftSignedInt32);
    TQLMVariant three(bftSignedInt32);
    three.SetAsInteger(3);
    // A null left side takes the right value; a null right side makes the result null while the
    // type stays.
    nullLeft.Add(three);
    EXPECT_EQ(nullLeft.GetAsInteger(), 3);
    TQLMVariant nullRight(bftSignedInt32);
    three.Add(nullRight);
    EXPECT_TRUE(three.IsNull());
    EXPECT_EQ(three.DataType(), bftSignedInt32);

    TQLMVariant seven(bftSignedInt32);
    TQLMVariant zero(bftSignedInt32);
    seven.SetAsInteger(7);
    zero.SetAsInteger(0);
    try {
        seven.Divide(zero);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(), "Division error: Division by zero - Native error: 30128");
    }

    TQLMVariant t(bftLogical);
    TQLMVariant f(bftLogical);
    t.SetAsBoolean(true);
    f.SetAsBoolean(false);
    t.Add(f);
    EXPECT_TRUE(t.GetAsBoolean());
    t.Multiply(f);
    EXPECT_TRUE(t.GetAsBoolean());

    TQLMVariant s(bftString);
    TQLMVariant n(bftSignedInt32);
    s.SetAsString("ab");
    n.SetAsInteger(12);
    // Adding a number to text appends the number's text; multiplying or dividing text raises, each
    // with its own code.
    s.Add(n);
    EXPECT_EQ(s.GetAsString(), "ab12");
    EXPECT_EQ(CodeOf([&] { s.Multiply(n); }), 30126);
    EXPECT_EQ(CodeOf([&] { s.Divide(n); }), 30127);

    TQLMVariant small(bftSignedInt8);
    TQLMVariant big(bftSignedInt8);
    small.SetAsShortInt(100);
    big.SetAsShortInt(100);
    EXPECT_THROW(small.Add(big), EQLMMathError); // out of the type's range
    TQLMVariant wraps(bftSignedInt32);
    TQLMVariant one(bftSignedInt32);
    wraps.SetAsInteger(INT32_MAX);
    one.SetAsInteger(1);
    // The 32-bit type wraps instead: INT32_MAX + 1 reads INT32_MIN.
    wraps.Add(one);
    EXPECT_EQ(wraps.GetAsInteger(), INT32_MIN);

    TQLMVariant money(bftCurrency);
    TQLMVariant whole(bftSignedInt32);
    money.SetAsCurrency(1.5);
    whole.SetAsInteger(1);
    // Currency plus integer stays currency: 1.5 + 1 = 2.5.
    money.Add(whole);
    EXPECT_EQ(money.GetAsCurrency(), 2.5);

    TQLMVariant x(bftFloat);
    TQLMVariant y(bftFloat);
    x.SetAsDouble(1);
    y.SetAsDouble(0);
    EXPECT_EQ(CodeOf([&] { x.Divide(y); }), 30128);
    // 1e308 × 10 lies past the largest double, so the product raises a math error instead of being
    // stored.
    x.SetAsDouble(1e308);
    y.SetAsDouble(10);
    EXPECT_THROW(x.Multiply(y), EQLMMathError);
    TQLMVariant blob(bftMemo);
    blob.SetAsString("m");
    // Adding a memo to itself is refused with its own code.
    EXPECT_EQ(CodeOf([&] { blob.Add(blob); }), 30124);
}

// Integer operations of two values of one type, each type at the edges of
// its width: wrapping types wrap, narrow ones raise, and a value that
// raises stays as it was.
TEST(TQLMVariant, IntegerArithmeticKeepsEachTypesWidth) {
    // get reads each type back through its matching getter, widened to int64_t, so every type's
    // result compares against the table's numbers.
    const auto set = SetInteger;
    const auto get = [](const TQLMVariant& v) -> int64_t {
        switch (v.DataType()) {
        case 5:
            return v.GetAsShortInt();
        case 6:
            return v.GetAsSmallInt();
        case 7:
            return v.GetAsInteger();
        case 8:
            return v.GetAsLargeInt();
        case 9:
            return v.GetAsByte();
        case 10:
            return v.GetAsWord();
        case bftDate:
            return v.GetAsNativeDate();
        case bftTime:
            return v.GetAsNativeTime();
        default:
            return v.GetAsCardinal();
        }
    };
    struct TCase {
        int type;
        int64_t left;
        char op;
        int64_t right;
        int64_t expected;
        bool raises;
    };
    // Worked numbers: -7 / 2 gives -3, rounded toward zero; 200 + 55 = 255 still fits type 9, set
    // as a byte, while 200 + 56 does not; for type 11, 70000 × 70000 = 4,900,000,000 wraps modulo
    // 2^32 to 4,900,000,000 − 4,294,967,296 = 605,032,704.
    const TCase cases[] = {
        {5, -7, '/', 2, -3, false},
        {5, 100, '*', 2, 0, true},
        {6, -3, '*', 4, -12, false},
        {6, 32767, '+', 1, 0, true},
        {7, -5, '+', 12, 7, false},
        {7, INT32_MIN, '/', -1, 0, true},
        {8, INT64_MAX, '+', 1, INT64_MIN, false},
        {8, 6, '/', 0, 0, true},
        {9, 200, '+', 55, 255, false},
        {9, 200, '+', 56, 0, true},
        {10, 65000, '+', 500, 65500, false},
        {10, 65535, '+', 1, 0, true},
        {11, 4294967295LL, '+', 1, 0, false},
        {11, 70000, '*', 70000, 605032704, false},
        {bftDate, 700000, '+', 15, 700015, false},
        {bftDate, INT32_MAX, '+', 1, INT32_MIN, false},
        {bftTime, 1000, '*', 3, 3000, false},
        {bftTime, INT32_MIN, '/', -1, 0, true},
    };
    for (const TCase& c : cases) {
        TQLMVariant left(c.type);
        // Both sides share the case's type, so each operation stays within one width.
        TQLMVariant right(c.type);
        set(left, c.type, c.left);
        set(right, c.type, c.right);
        const auto run = [&] {
            if (c.op == '+')
                left.Add(right);
            else if (c.op == '*')
                left.Multiply(right);
            else
                left.Divide(right);
        };
        const std::string what =
            std::to_string(c.type) + ": " + std::to_string(c.left) + c.op + std::to_string(c.right);
        // A raising case must leave left at its starting value; every case keeps left's type, and
        // its width is checked through DataSize against the untouched right side.
        if (c.raises) {
            EXPECT_ANY_THROW(run()) << what;
            EXPECT_EQ(get(left), c.left) << what;
        } else {
            run();
            EXPECT_EQ(get(left), c.expected) << what;
        }
        EXPECT_EQ(left.DataType(), c.type) << what;
        EXPECT_EQ(left.DataSize(), right.DataSize()) << what;
    }
}

// Assigning an integer as another integer type in the block the value has
// gives what Assign and CastTo give, and leaves the value alone wherever it
// does not apply (the caller then takes the general way).
TEST(TQLMVariant, IntegerAssignedAsAnotherTypeMatchesAssignAndCast) {
    // Edge values of the widths involved, each tried from every integer type to every other, 49
    // pairs in all.
    const int64_t values[] = {0, -1, 127, 255, -32768, 65535, INT32_MIN, 4294967295LL};
    for (int from = 5; from <= 11; ++from)
        for (int to = 5; to <= 11; ++to)
            for (int64_t value : values) {
                TQLMVariant source(from);
                SetInteger(source, from, value);
                TQLMVariant expected;
                // The reference is a full copy of the source cast to the target type; castable
                // records whether that cast raised.
                expected.Assign(source, true);
                bool castable = true;
                try {
                    expected.CastTo(to);
                } catch (const std::exception&) {
                    castable = false;
                }
                TQLMVariant target(to);
                // The target starts at 3, so a refusal that leaves it alone reads back as 3.
                SetInteger(target, to, 3);
                const std::string what =
                    std::to_string(from) + "->" + std::to_string(to) + " " + std::to_string(value);
                // When AssignIntegerAs returns true, the reference cast must have succeeded and
                // type, size and bytes must equal it.
                if (target.AssignIntegerAs(source, to)) {
                    ASSERT_TRUE(castable) << what;
                    EXPECT_EQ(target.DataType(), to) << what;
                    ASSERT_EQ(target.DataSize(), expected.DataSize()) << what;
                    EXPECT_EQ(std::memcmp(target.Data(), expected.Data(),
                                          static_cast<size_t>(target.DataSize())),
                              0)
                        << what;
                } else {
                    EXPECT_EQ(target.DataType(), to) << what;
                    EXPECT_EQ(target.GetAsLargeInt(), 3) << what;
                }
            }

    // The refusals below cover a null source, the source named date, a requested type 15, a target
    // of type 6 asked for type 8, a borrowed target and a null target.
    TQLMVariant source(7);
    source.SetAsInteger(5);
    TQLMVariant null(7);
    TQLMVariant date(15);
    date.SetAsNativeDate(700000);
    TQLMVariant narrow(6);
    narrow.SetAsSmallInt(1);
    TQLMVariant borrowed(8);
    TQLMVariant lender(8);
    lender.SetAsLargeInt(9);
    borrowed.Assign(lender, false);
    TQLMVariant empty(8);
    TQLMVariant wide(8);
    wide.SetAsLargeInt(1);
    EXPECT_FALSE(wide.AssignIntegerAs(null, 8));
    EXPECT_FALSE(wide.AssignIntegerAs(date, 8));
    EXPECT_FALSE(wide.AssignIntegerAs(source, 15));
    EXPECT_FALSE(narrow.AssignIntegerAs(source, 8));
    EXPECT_FALSE(borrowed.AssignIntegerAs(source, 8));
    EXPECT_FALSE(empty.AssignIntegerAs(source, 8));
    // The lender still holding 9 shows the borrowed target was not written through; wide keeping 1
    // shows the refusals changed nothing.
    EXPECT_EQ(lender.GetAsLargeInt(), 9);
    EXPECT_EQ(wide.GetAsLargeInt(), 1);
}

TEST(TQLMVariant, Negate) {
    struct TCase {
        int type;
        const char* value;
        const char* expected; // or "#code", or "range"
    };
    // Worked: 0 in an unsigned type negates to 0, the currency -3 becomes 3, and -128 and
    // INT32_MIN have no positive counterpart in their widths, so they raise math errors.
    const TCase cases[] = {
        {bftSignedInt8, "5", "-5"},
        {bftSignedInt8, "-128", "range"},
        {bftSignedInt32, "-2147483648", "range"},
        {bftSignedInt64, "7", "-7"},
        {bftUnsignedInt8, "0", "0"},
        {bftUnsignedInt8, "5", "#30051"},
        {bftUnsignedInt8, "200", "range"},
        {bftUnsignedInt16, "40000", "range"},
        {bftUnsignedInt32, "1", "#30051"},
        {bftFloat, "1.5", "-1.5"},
        {bftExtended, "2", "-2"},
        {bftCurrency, "-3", "3"},
        {bftDate, "0001-01-10", "0001-01-01"},
        {bftLogical, "true", "False"},
        {bftTime, "00:00:01", "#30123"},
        {bftString, "a", "#30123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.value);
        TQLMVariant v(c.type);
        v.SetAsString(c.value);
        std::string got;
        try {
            // An EQLMException is recorded as "#" and its native code and a math error as "range",
            // so each case compares one string.
            v.Negate();
            if (v.DataType() == bftDate) // -10 has no calendar text; show it in range
                v.SetAsNativeDate(v.GetAsNativeDate() + 11);
            got = v.GetAsString();
        } catch (const EQLMException& e) {
            got = "#" + std::to_string(e.NativeError());
        } catch (const EQLMMathError&) {
            got = "range";
        }
        EXPECT_EQ(got, c.expected);
    }
    TQLMVariant null(bftSignedInt32);
    // Negating a null raises nothing and leaves it null.
    null.Negate();
    EXPECT_TRUE(null.IsNull());
}

TEST(TQLMVariant, Compare) {
    TQLMVariant text(bftString);
    TQLMVariant number(bftSignedInt32);
    text.SetAsString("12");
    number.SetAsInteger(9);
    // Both answers show the pair compared as text, where "12" sorts before "9"; as numbers 12
    // would be the greater.
    EXPECT_EQ(text.Compare(number, false, false, false), crLess);
    EXPECT_EQ(number.Compare(text, false, false, false), crGreater);

    TQLMVariant blob(bftBlob);
    blob.SetBuffer("abcd", 4, bftBlob, true); // no terminator of its own
    TQLMVariant abc(bftString);
    abc.SetAsString("abc");
    // Without a terminator the blob's four bytes compare longer than "abc"; with the third flag
    // set the pair compares equal.
    EXPECT_EQ(blob.Compare(abc, false, false, false), crGreater);
    EXPECT_EQ(abc.Compare(blob, false, false, false), crLess);
    EXPECT_EQ(blob.Compare(abc, false, true, false), crEqual);
    TQLMVariant wide(bftWideString);
    wide.SetAsWideString(u"ABCD");
    TQLMVariant wideBlob(bftBlob);
    wideBlob.SetBuffer(u"abcd", 8, bftBlob, true);
    EXPECT_EQ(wideBlob.Compare(wide, false, false, true), crEqual);
    // A memo beside text of the other width compares as the text it holds.
    TQLMVariant wideMemo(bftWideMemo);
    // Eight bytes hold u"abc": three 2-byte characters and a 2-byte terminator.
    wideMemo.SetBuffer(u"abc", 8, bftWideMemo, true);
    EXPECT_EQ(wideMemo.Compare(abc, false, false, false), crEqual);
    EXPECT_EQ(abc.Compare(wideMemo, false, false, false), crEqual);
    TQLMVariant memo(bftMemo);
    memo.SetBuffer("abcd", 4, bftMemo, true);
    EXPECT_EQ(memo.Compare(wide, false, false, true), crEqual);
    EXPECT_EQ(wide.Compare(memo, false, false, true), crEqual);

    TQLMVariant nullA(bftBlob);
    TQLMVariant nullB(bftBlob);
    // With the first flag set nulls are reported as such; without it two nulls are equal and a
    // null sorts below "abc".
    EXPECT_EQ(nullA.Compare(nullB, true, false, false), crBothNull);
    EXPECT_EQ(nullA.Compare(nullB, false, false, false), crEqual);
    EXPECT_EQ(nullA.Compare(abc, true, false, false), crFirstNull);
    EXPECT_EQ(nullA.Compare(abc, false, false, false), crLess);
    EXPECT_EQ(abc.Compare(nullA, false, false, false), crGreater);

    TQLMVariant n1(bftFloat);
    TQLMVariant n2(bftFloat);
    n1.SetAsDouble(NAN);
    n2.SetAsDouble(5);
    // A NaN compares greater than 5.
    EXPECT_EQ(n1.Compare(n2, false, false, false), crGreater);
}

TEST(TQLMVariant, OleVariants) {
    using V = TQLMOleVariant;
    TQLMVariant v;
    // An OLE integer sets the signed 32-bit type and reads back as the same kind and value.
    v.SetAsVariant(V(V::varInteger, int64_t{5}));
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(v.GetAsVariant().Kind(), V::varInteger);
    EXPECT_EQ(v.GetAsVariant().AsInteger(), 5);
    v.SetAsVariant(V::Null());
    EXPECT_TRUE(v.IsNull());
    TQLMVariant s;
    s.SetAsVariant(V(V::varString + 2, std::string("abc")));
    EXPECT_EQ(s.GetAsVariant().AsString(), "abc");
    TQLMVariant d(bftDate);
    d.SetAsDate(1.0);
    EXPECT_EQ(d.GetAsVariant().AsDouble(), 1.0);
    try {
        // A default-constructed OLE variant has kind 0, which the message reports as unsupported.
        v.SetAsVariant(V());
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(), "Unsupported Variant Type 0 - Native error: 30113");
    }
    TQLMVariant bytes(bftBytes);
    // A null bytes value converts to a null OLE variant, while one holding bytes raises, as does a
    // null 32-bit integer.
    EXPECT_TRUE(bytes.GetAsVariant().IsNull());
    bytes.SetBuffer("\x01", 1, bftBytes, true);
    EXPECT_EQ(CodeOf([&] { bytes.GetAsVariant(); }), 30114);
    TQLMVariant nullInt(bftSignedInt32);
    EXPECT_EQ(CodeOf([&] { nullInt.GetAsVariant(); }), 30016);
}

} // namespace
