/*
 * Checks a decoder that picks a row of a message-format table by message id, splits the line into
 * fields and stores each bound field by its type code. The test subclass's table has a checksummed
 * "$TST" row (index 0) and two unchecked rows, "#NOC" (1) and "#NO" (2), so a "#NOC" line matches
 * both. Each test calls IdentifyMessage first, then DecodeMessage on a writable copy of the same
 * line. The tests cover conversion, text width, field positions, checksum handling, match order,
 * id templates, binding checks and GPS week dates.
 */
#include "devices/TMsgDecoding.h"

#include "devices/Chcksum.h"
#include "tools/gpssim/TNmeaDialect.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// A row's position is the message index used by BindField and AddHandler; "#NOC,..." lines also
// match the "#NO" row, and IdentifyMessage picks the lowest active index.
const TMessageFormat TestTable[] = {
    {"$TST", 80, '*', ',', 2, CheckNmeaChecksum},
    {"#NOC", 80, ' ', ',', 2, nullptr},
    {"#NO", 80, ' ', ',', 2, nullptr}, // overlaps the row above
};

// The decoder's format table is replaced by TestTable, so message indexes 0 to 2 refer to the rows
// above.
class TTestDecoding : public TMsgDecoding {
public:
    TTestDecoding() { SetName("TEST"); }

protected:
    std::span<const TMessageFormat> FormatTable() const override { return TestTable; }
};

// Decodes "#NOC,<token>" with one binding of field 1 and returns what it left.
template <class T>
T Stored(uint8_t type, const char* token, T initial, TFieldDefault fallback = {},
         uint8_t width = 0) {
    TTestDecoding d;
    T value = initial;
    // Message 1, field 1: field 0 is the id itself, so the token after "#NOC," is field 1.
    d.BindField(1, &value, type, 1, width, std::move(fallback));
    std::string line = std::string("#NOC,") + token;
    EXPECT_TRUE(d.IdentifyMessage(line.c_str()));
    // DecodeMessage is given a writable pointer into the line, not the const c_str().
    EXPECT_TRUE(d.DecodeMessage(line.data()));
    return value;
}

} // namespace

TEST(MsgDecoding, ConvertsTokensByTypeCode) {
    EXPECT_TRUE(Stored<bool>(mfBoolean, "1", false));
    // Any token but "1" reads as false here, even over an initial true.
    EXPECT_FALSE(Stored<bool>(mfBoolean, "2", true));
    // An empty token takes the default when one is given.
    EXPECT_TRUE(Stored<bool>(mfBoolean, "", false, true));
    EXPECT_TRUE(Stored<bool>(mfBoolean, "x", true)); // unreadable, no default: unchanged

    EXPECT_EQ(Stored<char>(mfChar, "North", '?'), 'N');
    EXPECT_EQ(Stored<char>(mfChar, "", '?', 'S'), 'S');
    EXPECT_EQ(Stored<char>(mfChar, "", '?'), '?');

    EXPECT_EQ(Stored<int32_t>(mfInteger, "-42", 0), -42);
    EXPECT_EQ(Stored<int32_t>(mfInteger2, " 17 ", 0), 17);
    // For integers an unreadable token takes the default, but an out-of-range or empty token with
    // no default leaves the value unchanged.
    EXPECT_EQ(Stored<int32_t>(mfInteger, "x", 0, int32_t{7}), 7);
    EXPECT_EQ(Stored<int32_t>(mfInteger, "99999999999", 3), 3); // out of range
    EXPECT_EQ(Stored<int32_t>(mfInteger, "", 3), 3);

    EXPECT_EQ(Stored<uint8_t>(mfByte, "255", 0), 255);
    // 300 does not fit a byte, so the default is stored; with no default the value stays 4.
    EXPECT_EQ(Stored<uint8_t>(mfByte, "300", 0, uint8_t{9}), 9);
    EXPECT_EQ(Stored<uint8_t>(mfByte, "300", 4), 4);
    EXPECT_EQ(Stored<uint8_t>(mfHexByte, "1F", 0), 31);
    EXPECT_EQ(Stored<uint8_t>(mfHexByte, "100", 4), 4);

    EXPECT_EQ(Stored<uint32_t>(mfHex, "DEADBEEF", 0), 0xDEADBEEFu);
    // 0x0A1F is 10·256 + 1·16 + 15 = 2591.
    EXPECT_EQ(Stored<uint32_t>(mfHex4, "0A1F", 0), 2591u);
    // A malformed hex4 token keeps the initial 6 and ignores the default 5, which only an empty
    // token gets.
    EXPECT_EQ(Stored<uint32_t>(mfHex4, "0A1F0", 6, uint32_t{5}), 6u); // not 4 characters
    EXPECT_EQ(Stored<uint32_t>(mfHex4, "", 6, uint32_t{5}), 5u);

    EXPECT_DOUBLE_EQ(Stored<double>(mfDouble, "12.25", 0), 12.25);
    EXPECT_DOUBLE_EQ(Stored<double>(mfDouble, "-1.5e2", 0), -150.0);
    EXPECT_DOUBLE_EQ(Stored<double>(mfDouble, "abc", 0, 1.5), 1.5);
    // "nan" counts as unreadable, so the initial 2.0 stays.
    EXPECT_DOUBLE_EQ(Stored<double>(mfDouble, "nan", 2.0), 2.0);
    EXPECT_FLOAT_EQ(Stored<float>(mfSingle, "0.5", 0), 0.5f);

    // Width 3 keeps only the first three characters.
    EXPECT_EQ(Stored<std::string>(mfShortString, "hello", "", {}, 3), "hel");
    // Unlike numbers, an empty string token with no default clears the old text.
    EXPECT_EQ(Stored<std::string>(mfShortString, "", "old"), "");
    EXPECT_EQ(Stored<std::string>(mfShortString, "", "old", std::string("dflt")), "dflt");
}

TEST(MsgDecoding, TextNeverWritesPastItsWidth) {
    // Width 4 means 4 characters and the terminator: 5 bytes; the rest of the
    // buffer must stay as it was, also for a long default.
    for (const char* token : {"ABCDEFGH", ""}) {
        // Eight 'x' plus the terminator; bytes 5 to 7 show whether anything was written past the
        // width.
        char buffer[9] = "xxxxxxxx";
        TTestDecoding d;
        d.BindField(1, buffer, mfText, 1, 4, std::string("LONGDEFAULT"));
        std::string line = std::string("#NOC,") + token;
        ASSERT_TRUE(d.IdentifyMessage(line.c_str()));
        ASSERT_TRUE(d.DecodeMessage(line.data()));
        // The default is cut to the width too, so "LONGDEFAULT" is stored as "LONG".
        EXPECT_STREQ(buffer, *token != '\0' ? "ABCD" : "LONG");
        EXPECT_EQ(std::string(buffer + 5, 3), "xxx") << token;
    }
}

TEST(MsgDecoding, BindingsFollowTheFieldsThatArePresent) {
    TTestDecoding d;
    int32_t first = 0, again = 0, missing = 99;
    // Field 30 is not in the line, so this binding stores nothing and 99 remains.
    d.BindField(1, &missing, mfInteger, 30);
    d.BindField(1, &first, mfInteger, 2);
    d.BindField(1, &again, mfInteger, 2); // the same token stored twice
    // Fields are 0 "#NOC", 1 "1", 2 "22", 3 "3".
    std::string line = "#NOC,1,22,3";
    ASSERT_TRUE(d.IdentifyMessage(line.c_str()));
    ASSERT_TRUE(d.DecodeMessage(line.data()));
    EXPECT_EQ(first, 22);
    EXPECT_EQ(again, 22);
    EXPECT_EQ(missing, 99);
}

TEST(MsgDecoding, ChecksumGatesStoringAndTheHandler) {
    TTestDecoding d;
    int32_t value = 0;
    int calls = 0;
    TObject* sender = nullptr;
    // Field 1 of "$TST,5" is "5"; message 0 is the row checked by CheckNmeaChecksum.
    d.BindField(0, &value, mfInteger, 1);
    d.AddHandler(0, [&](TObject* s) {
        ++calls;
        sender = s;
    });

    std::string good = TNmeaDialect::Sentence("TST,5");
    // Dropping the two final characters removes the line end that Sentence adds.
    good.resize(good.size() - 2); // lines reach the decoder without their line end
    ASSERT_TRUE(d.IdentifyMessage(good.c_str()));
    EXPECT_TRUE(d.DecodeMessage(good.data()));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, &d);

    // A wrong checksum, no '*' and an empty checksum each make DecodeMessage return false.
    for (std::string bad :
         {std::string("$TST,6*00"), std::string("$TST,6"), std::string("$TST,6*")}) {
        ASSERT_TRUE(d.IdentifyMessage(bad.c_str()));
        EXPECT_FALSE(d.DecodeMessage(bad.data())) << bad;
    }
    // A rejected line stores no field and calls no handler, and each one adds to BadChecksumCount.
    EXPECT_EQ(value, 5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.BadChecksumCount(), 3u);
}

TEST(MsgDecoding, IdentifiesOnlyActiveMessagesLowestIndexFirst) {
    TTestDecoding d;
    EXPECT_FALSE(d.IdentifyMessage("#NOC,1")); // nothing bound or handled yet
    // A handler, even a null one, makes the message active.
    d.AddHandler(2, nullptr);
    ASSERT_TRUE(d.IdentifyMessage("#NOC,1"));
    EXPECT_EQ(d.CurrentMessageIndex(), 2);
    d.AddHandler(1, nullptr);
    ASSERT_TRUE(d.IdentifyMessage("#NOC,1"));
    EXPECT_EQ(d.CurrentMessageIndex(), 1);
}

TEST(MsgDecoding, TemplatesMatchAnyCharacterAtABlank) {
    // A blank in the template matches any character; a text shorter than the template gives -1,
    // "GGA" against "RMC" gives -1, and "RMC" against "GGA" gives 1.
    EXPECT_EQ(TMsgDecoding::CompareMessageId("$G GGA", "$GPGGA,1"), 0);
    EXPECT_EQ(TMsgDecoding::CompareMessageId("$G GGA", "$GNGGA,1"), 0);
    EXPECT_EQ(TMsgDecoding::CompareMessageId("$G GGA", "$GPGG"), -1); // shorter than the template
    EXPECT_EQ(TMsgDecoding::CompareMessageId("$G GGA", "$GPRMC"), -1);
    EXPECT_EQ(TMsgDecoding::CompareMessageId("$G RMC", "$GPGGA"), 1);
}

TEST(MsgDecoding, RejectsBindingsThatDoNotSuitTheirTypeCode) {
    TTestDecoding d;
    int32_t integer = 0;
    double real = 0;
    // Each bad binding throws EDecodingError: a pointer that does not suit the code, a default of
    // another type, a null pointer, or the unknown code 12.
    EXPECT_THROW(d.BindField(1, &integer, mfDouble, 1), EDecodingError);
    EXPECT_THROW(d.BindField(1, &real, mfDouble, 1, 0, int32_t{1}), EDecodingError);
    EXPECT_THROW(d.BindField(1, static_cast<double*>(nullptr), mfDouble, 1), EDecodingError);
    EXPECT_THROW(d.BindField(1, &real, 12, 1), EDecodingError);
    // None of the failed bindings made message 1 active.
    EXPECT_FALSE(d.IsActive(1));
}

TEST(MsgDecoding, GpsWeeksToDateTimes) {
    EXPECT_DOUBLE_EQ(TMsgDecoding::GpsWeekToDateTime(0, 0), 29226.0);
    // 1024 weeks are 7168 days and 86400 seconds one more day.
    EXPECT_DOUBLE_EQ(TMsgDecoding::GpsWeekToDateTime(1024, 86400), 29226.0 + 7168 + 1);
    // Week 0 under rollover gives the same date as week 1024.
    EXPECT_DOUBLE_EQ(TMsgDecoding::GpsWeekToDateTimeRollover(0, 0),
                     TMsgDecoding::GpsWeekToDateTime(1024, 0));
}
