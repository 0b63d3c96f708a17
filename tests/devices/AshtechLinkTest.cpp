/*
 * Drives TAshtecCom in two ways. The AshtechLink tests feed it single PASHR,POS and GPZDA
 * sentences, or a recorded log checked against gpsd's decoding, and keep a copy of link.Position
 * on each asPos. The AshtechStartUp tests connect it to a simulated TAshtechDialect receiver and
 * fly a synthetic flight across midnight. A fix carries only a time of day until a ZDA dates it; a
 * fix just past midnight then takes the next day, and a late one the previous day.
 */
#include "devices/TAshtecCom.h"
#include "tests/devices/ReceiverLinkFixture.h"
#include "tools/gpssim/TAshtechDialect.h"
#include "tools/gpssim/TNmeaDialect.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Only the mode, the time, the latitude and the dilution fields vary; Pdop and Hdop come from the
// first two dilution fields.
std::string Pos(const std::string& mode, const std::string& time, const std::string& latitude,
                const std::string& dops = "2.2,1.4,0.0") {
    // Longitude 08704.07373 W reads as -(87 + 4.07373/60) = -87.0678955, and the speed of 010.0
    // knots reads as 10 × 0.514444 = 5.14444 m/s.
    return NmeaLine("PASHR,POS," + mode + ",07," + time + "," + latitude +
                    ",N,08704.07373,W,058.48,,359.4,010.0,+000.5," + dops + ",1.0,BQ00");
}

class AshtechLink : public ReceiverLinkTest {
protected:
    AshtechLink() {
        link.CreateDecoders();
        // Copying Position keeps every fix, because later sentences overwrite link.Position.
        link.Decoder()->AddHandler(asPos, [this](TObject*) { fixes.push_back(link.Position); });
    }

    TAshtecCom link{nullptr};
    std::vector<TReceiverPosition> fixes;
};

TEST_F(AshtechLink, PositionFieldsModesAndDilutions) {
    struct Case {
        const char* Mode;
        uint8_t Quality;
    } cases[] = {{"0", 1}, {"1", 2}, {"2", 4}, {"3", 5}, {"7", 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Feed(link, Pos(c.Mode, "183530.00", "3722.23840")));
        EXPECT_EQ(link.Position.Quality, c.Quality) << c.Mode;
    }
    const TReceiverPosition& p = link.Position;
    // 3722.23840 is 37° 22.2384', so 37 + 22.2384/60 = 37.37064.
    EXPECT_NEAR(p.Latitude, 37.370640, 1e-9);
    EXPECT_NEAR(p.Longitude, -87.0678955, 1e-9);
    EXPECT_EQ(p.GpsSatellites, 7);
    EXPECT_FLOAT_EQ(p.Height, 58.48f);
    EXPECT_FLOAT_EQ(p.Track, 359.4f);
    EXPECT_NEAR(p.HorizontalSpeed, 5.144444, 1e-5);
    EXPECT_FLOAT_EQ(p.VerticalSpeed, 0.5f);
    EXPECT_FLOAT_EQ(p.Pdop, 2.2f);
    EXPECT_FLOAT_EQ(p.Hdop, 1.4f);
    EXPECT_FLOAT_EQ(p.LatitudeSD, 1.4f) << "the HDOP stands in for the deviations";
    EXPECT_FLOAT_EQ(p.LongitudeSD, 1.4f);
    // Without a date, PositionTime holds only 18:35:30 as a fraction of a day, 66930/86400 ≈
    // 0.775.
    EXPECT_LT(p.PositionTime, 1.0) << "no ZDA yet: the time is undated";

    // Empty PDOP and HDOP fields give -1.
    ASSERT_TRUE(Feed(link, Pos("1", "183531.00", "37ab", ",,0.0")));
    EXPECT_NEAR(p.Latitude, 37.370640, 1e-9) << "an unreadable latitude keeps the last";
    EXPECT_FLOAT_EQ(p.Pdop, -1.0f);
    EXPECT_FLOAT_EQ(p.Hdop, -1.0f) << "no dilution: a fix without quality";
}

TEST_F(AshtechLink, FixesNearMidnightTakeTheirOwnDay) {
    // ZDA at 23:59:58 on 31 Dec; the fixes at 23:59:59.5 and at 00:00:01 of the new
    // year arrive before the next ZDA.
    ASSERT_TRUE(Feed(link, NmeaLine("GPZDA,235958.00,31,12,2023,00,00")));
    // 23:59:59.5 is later on the ZDA's own day, so this fix stays on 31 Dec.
    Feed(link, Pos("1", "235959.50", "3722.23840"));
    // 00:00:01 is 3 s after the ZDA across midnight, so this fix goes on 1 Jan.
    Feed(link, Pos("1", "000001.00", "3722.23840"));
    ASSERT_TRUE(Feed(link, NmeaLine("GPZDA,000002.00,01,01,2024,00,00")));
    // This fix is 2.1 s before the 00:00:02 ZDA, so it goes back to 31 Dec.
    Feed(link, Pos("1", "235959.90", "3722.23840")); // a late fix of the old year
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_DOUBLE_EQ(fixes[0].PositionTime, EncodeDateTime(2023, 12, 31, 23, 59, 59, 500));
    EXPECT_DOUBLE_EQ(fixes[1].PositionTime, EncodeDateTime(2024, 1, 1, 0, 0, 1, 0));
    EXPECT_DOUBLE_EQ(fixes[2].PositionTime, EncodeDateTime(2023, 12, 31, 23, 59, 59, 900));
    EXPECT_EQ(fixes[1].VelocityTime, fixes[1].PositionTime);
}

// Echoed "$PASHR,POS" sentences in gpsd's decoded output, each with the position
// gpsd reported right after it.
struct TOracle {
    double Latitude, Longitude, Track, Speed;
};

// The offset key.size() + 3 skips the two quotes and the colon. A missing key gives NaN, which
// fails any EXPECT_NEAR.
double JsonNumber(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? NAN : std::stod(line.substr(at + key.size() + 3));
}

TEST_F(AshtechLink, TheRecordedPositionsDecodeAsGpsdDecodedThem) {
    const std::string base = std::string(SKYROW_TESTDATA_DIR) + "/gps/gpsd/ac12_binary.log";
    std::ifstream log(base, std::ios::binary), chk(base + ".chk");
    if (!log || !chk)
        GTEST_SKIP() << "recorded Ashtech log not found at " << base;
    std::vector<TOracle> oracle;
    bool afterPos = false;
    for (std::string line; std::getline(chk, line);) {
        // rfind from 0 is a starts-with test. Clearing afterPos keeps only the first TPV after
        // each echoed POS.
        if (line.rfind("$PASHR,POS", 0) == 0) {
            afterPos = true;
        } else if (afterPos && line.find("\"class\":\"TPV\"") != std::string::npos) {
            oracle.push_back({JsonNumber(line, "lat"), JsonNumber(line, "lon"),
                              JsonNumber(line, "track"), JsonNumber(line, "speed")});
            afterPos = false;
        }
    }
    ASSERT_EQ(oracle.size(), 5u);

    std::stringstream bytes;
    // The whole log is read, then split into lines. A trailing '\r' is cut, and blank lines and
    // lines starting with '#' are not fed.
    bytes << log.rdbuf();
    for (std::string line; std::getline(bytes, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            Feed(link, line);
    }
    ASSERT_EQ(fixes.size(), oracle.size());
    // The fixes are one second apart, so fix i falls i seconds after 18:35:30.
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_NEAR(fixes[i].Latitude, oracle[i].Latitude, 1e-6) << i;
        EXPECT_NEAR(fixes[i].Longitude, oracle[i].Longitude, 1e-6) << i;
        EXPECT_NEAR(fixes[i].Track, oracle[i].Track, 1e-4) << i;
        EXPECT_NEAR(fixes[i].HorizontalSpeed, oracle[i].Speed, 1e-6) << i;
        EXPECT_EQ(fixes[i].Quality, 1) << i;
        EXPECT_EQ(fixes[i].GpsSatellites, 3) << i;
        EXPECT_FLOAT_EQ(fixes[i].Hdop, 2.2f) << i;
        // The log's ZDA sentences date the fixes: 23 Dec 2007, 18:35:30 onwards.
        EXPECT_NEAR(fixes[i].PositionTime, EncodeDateTime(2007, 12, 23, 18, 35, 30, 0) + i * Second,
                    1e-9)
            << i;
    }
}

TEST_F(AshtechLink, SpeedCommands) {
    EXPECT_EQ(TAshtecCom::GetSpeedCommand(br9600), "$PASHS,SPD,A,5");
    EXPECT_EQ(TAshtecCom::GetSpeedCommand(br38400), "$PASHS,SPD,A,7");
    EXPECT_EQ(TAshtecCom::GetSpeedCommand(br115200), "$PASHS,SPD,A,9");
    // A rate with no command, here 14400, gives an empty string.
    EXPECT_EQ(TAshtecCom::GetSpeedCommand(br14400), "");
}

class AshtechStartUp : public ReceiverLinkTest {
protected:
    AshtechStartUp() {
        // The simulator owns the dialect once it is moved in, so receiver keeps a plain pointer
        // that lets tests change its Refused list.
        auto dialect = std::make_unique<TAshtechDialect>();
        receiver = dialect.get();
        sim = std::make_unique<TReceiverSimulator>(std::move(dialect), 9600);
        // The start is ten seconds before midnight, so a 20 s flight crosses into 18 May.
        flight.StartTime = EncodeDateTime(2024, 5, 17, 23, 59, 50, 0);
        flight.Latitude = -33.9;
        flight.Longitude = 18.4;
        flight.Height = 80;
        flight.Speed = 40;
        flight.Track = 135;
        link.SetDeviceName(sim->SlavePath());
        link.OnNotResponding = [this](TObject*) { ++notResponding; };
        link.OnNack = [this](const std::string& text) { refused.push_back(text); };
        link.StartReceiver();
        link.Decoder()->AddHandler(asPos, [this](TObject*) { positions.push_back(link.Position); });
    }

    TAshtechDialect* receiver = nullptr;
    std::unique_ptr<TReceiverSimulator> sim;
    TSyntheticFlight flight;
    TAshtecCom link{nullptr};
    std::vector<TReceiverPosition> positions;
    std::vector<std::string> refused;
    int notResponding = 0;
    double flown = 0;
};

TEST_F(AshtechStartUp, MovesTo38400SetsUpAndQueriesTheDate) {
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, *sim, flight, 20, flown);

    const std::vector<std::string> setUp = {
        "$PASHS,SPD,A,7", "$PASHS,NME,ALL,A,OFF", "$PASHS,NME,ALL,B,OFF",
        "$PASHS,SYS,MIX", "$PASHS,RTC,REM,B",     "$PASHS,RTC,AUT,Y",
        "$PASHS,POP,5",   "$PASHS,NME,PER,0.2",   "$PASHS,NME,POS,A,ON"};
    const std::vector<std::string>& heard = sim->ReceivedLines();
    ASSERT_GE(heard.size(), setUp.size());
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 9), setUp);
    EXPECT_EQ(sim->Baud(), 38400u);
    EXPECT_EQ(link.ActualBaudRate(), 38400u);
    EXPECT_TRUE(link.LoggingStarted);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(notResponding, 0);
    // Then the date every 5 s and GGA every 2 s.
    const std::vector<std::string> queries(heard.begin() + 9, heard.end());
    // In 20 s, a date query every 5 s and a GGA query every 2 s give at least 3 and 7 of each.
    EXPECT_GE(std::count(queries.begin(), queries.end(), "$PASHQ,ZDA"), 3);
    EXPECT_GE(std::count(queries.begin(), queries.end(), "$PASHQ,GGA,B"), 7);

    // Fixes every 0.2 s, dated by the ZDA answers, across midnight: no fix is put
    // on the day before.
    ASSERT_GT(positions.size(), 40u);
    for (std::size_t i = 1; i < positions.size(); ++i) {
        // Undated fixes, below 1, are skipped. After them each step must be 0.2 s even across
        // midnight, where an undated time would jump back a day.
        if (positions[i - 1].PositionTime > 1) {
            EXPECT_NEAR(positions[i].PositionTime - positions[i - 1].PositionTime, 0.2 * Second,
                        0.01 * Second)
                << i;
        }
    }
    const TReceiverPosition& p = positions.back();
    // Multiplying days by 864000 gives tenths of a second. For example, 11.2 s is 11.2/86400 ×
    // 864000 = 112, and 112/10 = 11.2.
    const double t = std::round((p.PositionTime - flight.StartTime) * 864000) / 10;
    EXPECT_GT(t, 10) << "after midnight";
    const TSimFix want = flight.At(t);
    EXPECT_NEAR(p.PositionTime, want.Time, 1e-9);
    // The fifth decimal of a minute is 0.00001/60 ≈ 1.7e-7 degrees.
    EXPECT_NEAR(p.Latitude, want.Latitude, 2e-7); // five decimals of a minute
    EXPECT_NEAR(p.Longitude, want.Longitude, 2e-7);
    EXPECT_FLOAT_EQ(p.Height, 80);
    // A speed sent to 0.1 knot is off by at most 0.05 knot, about 0.026 m/s.
    EXPECT_NEAR(p.HorizontalSpeed, 40, 0.03); // a tenth of a knot
    EXPECT_NEAR(p.Track, 135, 0.05);
    EXPECT_EQ(p.Quality, 2);
    EXPECT_FLOAT_EQ(p.LatitudeSD, 1.0f);
}

TEST_F(AshtechStartUp, RefusalsFallBackAndAreReported) {
    receiver->Refused = {"$PASHS,SPD,A,7", "$PASHS,POP,5", "$PASHS,RTC,AUT,Y"};
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, *sim, flight, 12, flown);
    // A receiver that keeps its rate is set up at that rate; the refused position
    // mode falls back to the looser one.
    EXPECT_EQ(sim->Baud(), 9600u);
    EXPECT_EQ(link.ActualBaudRate(), 9600u);
    // The refused POP,5 is not passed to OnNack; the link sends POP,10 in its place.
    EXPECT_EQ(refused, (std::vector<std::string>{"$PASHS,SPD,A,7", "$PASHS,RTC,AUT,Y"}));
    const std::vector<std::string> tail = HeardFrom(*sim, "$PASHS,POP,5");
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 4),
              (std::vector<std::string>{"$PASHS,POP,5", "$PASHS,POP,10", "$PASHS,NME,PER,0.2",
                                        "$PASHS,NME,POS,A,ON"}));
    EXPECT_TRUE(link.LoggingStarted);
    EXPECT_FALSE(positions.empty());
    EXPECT_EQ(notResponding, 0);
}

TEST_F(AshtechStartUp, ASilentReceiverIsReported) {
    // At 4800 the receiver never answers, so there is a single report and logging never starts.
    sim->SetBaud(4800);
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, *sim, flight, 7, flown);
    EXPECT_EQ(notResponding, 1);
    EXPECT_FALSE(link.LoggingStarted);
    EXPECT_TRUE(positions.empty());
}

} // namespace
