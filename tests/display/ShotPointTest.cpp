/*
 * Tests the shot-point matcher's time arithmetic, year check and FFID matching, plus the dBase
 * table reader it reads from. ShotTime turns year, day of year and clock time into a day count
 * plus a fixed recorder offset. Match pairs each logged shot with the time row of its FFID. The
 * dBase tests write a real table, then patch its bytes to delete a row or damage the file.
 */
#include "DBaseFiles.h"
#include "DisplayTestUtil.h"
#include "display/TDBaseFile.h"
#include "display/TShotPointMatcher.h"
#include "platform/rtl/EConvertError.h"
#include "platform/rtl/TDateTime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using M = TShotPointMatcher;
// One second as a fraction of a day, the unit of the expected values.
constexpr double Second = 1.0 / 86400;

// Day 1 is 1 January, so day 60 depends on leap years, and day 366 of 2001 is 1 January 2002. Hour
// 24 and minute 60 raise EConvertError instead of carrying over.
TEST(ShotPointMatcherTest, ShotTimeCountsDaysOfTheYearAndAddsTheRecorderOffset) {
    struct Case {
        int Year, Day, Hour, Minute, Second;
        double Expected; // days since 30 Dec 1899
    };
    const Case cases[] = {
        // 1 Jan 2000 is day 36526; the offset is 25,002 s.
        {2000, 1, 0, 0, 0, 36526 + 25002 * Second},
        {2000, 1, 17, 3, 18, 36526 + (17 * 3600 + 3 * 60 + 18 + 25002) * Second},
        // Day 60 of a leap year is 29 February, of another year 1 March.
        {2004, 60, 0, 0, 0, EncodeDate(2004, 2, 29) + 25002 * Second},
        {2003, 60, 0, 0, 0, EncodeDate(2003, 3, 1) + 25002 * Second},
        // Late in the day the offset carries into the next day; day 366 of a
        // common year is 1 January of the next.
        {2001, 200, 23, 59, 59, EncodeDate(2001, 7, 19) + (86399 + 25002) * Second},
        {2001, 366, 0, 0, 0, EncodeDate(2002, 1, 1) + 25002 * Second},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(M::ShotTime(c.Year, c.Day, c.Hour, c.Minute, c.Second), c.Expected, 1e-9)
            << c.Year << " day " << c.Day;
    EXPECT_THROW(M::ShotTime(2000, 1, 24, 0, 0), EConvertError);
    EXPECT_THROW(M::ShotTime(2000, 1, 12, 60, 0), EConvertError);
}

// Both ends, 1990 and 2100, are accepted. A refused year throws EWrongYear, whose message ends in
// the year.
TEST(ShotPointMatcherTest, OnlyYearsFrom1990To2100AreTaken) {
    for (int year : {1990, 2000, 2100})
        EXPECT_NO_THROW(M::CheckYear(year)) << year;
    for (int year : {0, 1989, 2101}) {
        try {
            M::CheckYear(year);
            ADD_FAILURE() << year;
        } catch (const EWrongYear& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The year entered is not allowed: " + std::to_string(year));
        }
    }
}

TEST(ShotPointMatcherTest, EachLoggedShotTakesTheFirstTimeOfItsFFID) {
    // FFID 502 has two rows. Match uses the first, day 45 at 10:00:30, never the day 46 one.
    const std::vector<M::TFfidTime> times = {
        {501, 45, 10, 0, 0}, {502, 45, 10, 0, 30}, {502, 46, 11, 0, 0}, {503, 45, 10, 1, 0}};
    struct Case {
        const char* What;
        std::vector<M::TLoggedShot> Log;
        std::vector<std::pair<int32_t, int32_t>> Shots; // shot point, day * 100000 + h*3600+m*60+s
        int Unmatched;
    };
    // Packs day and seconds of the day into one int. For example, day 45 at 10:00:00 gives
    // 4,500,000 + 36,000 = 4,536,000.
    auto at = [](int day, int h, int m, int s) { return day * 100000 + h * 3600 + m * 60 + s; };
    const Case cases[] = {
        {"one shot", {{1001, 501}}, {{1001, at(45, 10, 0, 0)}}, 0},
        {"a repeated FFID takes its first row", {{1002, 502}}, {{1002, at(45, 10, 0, 30)}}, 0},
        {"FFIDs not in the times are counted", {{1003, 999}, {1004, 0}}, {}, 2},
        {"log order is kept, a shot logged twice is matched twice",
         {{1010, 503}, {1009, 501}, {1010, 503}, {1011, 777}},
         {{1010, at(45, 10, 1, 0)}, {1009, at(45, 10, 0, 0)}, {1010, at(45, 10, 1, 0)}},
         1},
        {"an empty log", {}, {}, 0},
    };
    for (const Case& c : cases) {
        // Year 2020 goes to ShotTime for each shot's GPSNow, as the check below shows.
        const M::TMatch match = M::Match(c.Log, times, 2020);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const M::TShot& s : match.Shots) {
            got.emplace_back(s.ShotPt, at(s.Day, s.Hour, s.Minute, s.Second));
            EXPECT_EQ(s.GPSNow, M::ShotTime(2020, s.Day, s.Hour, s.Minute, s.Second));
        }
        EXPECT_EQ(got, c.Shots) << c.What;
        EXPECT_EQ(match.Unmatched, c.Unmatched) << c.What;
    }
    // With no time rows, no shot is produced.
    EXPECT_TRUE(M::Match({{1, 501}}, {}, 2020).Shots.empty());
}

// Writes a two-row FFID time table into a temporary folder with the dbasefiles helper; the test is
// skipped when the dBase tools are unavailable.
class DBaseFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DBASE_TOOLS();
        dbasefiles::Write(file, {"FFID", "day", "HOUR", "MINUTE", "SECOND"},
                          {{"501", "45", "10", "0", "0"}, {"502", "45", "10", "0", "30"}});
    }
    displaytest::TempFolder folder;
    const std::string file = folder.Path() + "/ffid.dbf";
};

TEST_F(DBaseFileTest, ReadsTheRowsAnotherWriterMade) {
    const TDBaseFile dbf(file);
    ASSERT_EQ(dbf.Fields().size(), 5u);
    EXPECT_EQ(dbf.Fields()[1].Name, "day");
    EXPECT_EQ(dbf.Fields()[1].Type, 'N');
    // Field lookup ignores case, so DAY finds the field written as day. An absent name gives -1.
    EXPECT_EQ(dbf.FieldIndex("DAY"), 1);
    EXPECT_EQ(dbf.FieldIndex("SHOTPT"), -1);
    ASSERT_EQ(dbf.RecordCount(), 2);
    // Arguments are row then field: row 1, field 0 holds 502.
    EXPECT_EQ(dbf.AsString(1, 0), "502");
    const auto rows = M::ReadFfidTimes(dbf);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].FFID, 502);
    EXPECT_EQ(rows[1].Day, 45);
    EXPECT_EQ(rows[1].Second, 30);

    // A row marked deleted is no row.
    std::string bytes = dbasefiles::Read(file);
    // Bytes 8 and 9 hold the header length, low byte first. The first record, and its deletion
    // flag, start right there, so writing '*' deletes row 501 and 502 becomes row 0.
    const size_t headerLength = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9])
                                                                     << 8;
    bytes[headerLength] = '*';
    dbasefiles::Replace(file, bytes);
    const TDBaseFile afterDelete(file);
    ASSERT_EQ(afterDelete.RecordCount(), 1);
    EXPECT_EQ(afterDelete.AsInteger(0, 0), 502);
}

TEST_F(DBaseFileTest, DamagedFilesAreRefusedWithTheirFault) {
    const std::string good = dbasefiles::Read(file);
    const size_t headerLength = static_cast<uint8_t>(good[8]) | static_cast<uint8_t>(good[9]) << 8;
    const size_t recordLength = static_cast<uint8_t>(good[10]);
    struct Case {
        const char* What;
        std::string Bytes;
        const char* Message;
    };
    std::string wrongLength = good;
    wrongLength[10] = static_cast<char>(recordLength + 1);
    // Keeps 64 bytes and sets the header length to 64, so the field list reaches the cut without
    // its terminating byte.
    std::string noEnd = good.substr(0, 64);
    noEnd[8] = 64;
    // headerLength + recordLength + 3 keeps the first record and three bytes of the second, so
    // only 1 of 2 records is whole.
    const Case cases[] = {
        {"cut in the header", good.substr(0, 20), "its header is cut short"},
        {"cut in the last row", good.substr(0, headerLength + recordLength + 3),
         "it holds 1 of its 2 records"},
        {"record length unlike its fields", wrongLength,
         "its record length does not match its fields"},
        {"field list without its end", noEnd, "its field list has no end"},
    };
    for (const Case& c : cases) {
        dbasefiles::Replace(file, c.Bytes);
        try {
            TDBaseFile dbf(file);
            ADD_FAILURE() << c.What;
        } catch (const EDBaseFileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The dBase table " + file + " is damaged: " + c.Message)
                << c.What;
        }
    }

    // A number field holding text fails when read, naming row and field.
    std::string garbled = good;
    // Overwrites three bytes of the second row's FFID field, starting three bytes past its
    // deletion flag. The table still opens, and row 0 still reads, because values are parsed only
    // when read; the message counts rows from 1.
    garbled.replace(headerLength + recordLength + 1 + 3, 3, "5x2");
    dbasefiles::Replace(file, garbled);
    const TDBaseFile dbf(file);
    EXPECT_EQ(dbf.AsInteger(0, 0), 501);
    try {
        M::ReadFfidTimes(dbf);
        ADD_FAILURE();
    } catch (const EDBaseFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Row 2 of " + file + " holds no number in FFID: \"5x2\"");
    }
    // A file of another kind lacks the fields asked for.
    EXPECT_THROW(M::ReadObserverLog(dbf), EDBaseFileError);
}

} // namespace
