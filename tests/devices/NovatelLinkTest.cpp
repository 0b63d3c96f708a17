/*
 * Checks the TNovatelCom link for the older ASCII logs, both with lines fed straight to its
 * decoder and with a start-up against the simulator speaking TNovatel3Dialect. The NovatelLink
 * fixture counts POSA fixes; the NovatelStartUp fixture opens the link at the simulator's 9,600
 * baud and collects every POSA position while Fly steps both on the virtual clock. A test sets the
 * virtual clock to resolve the receiver's 1,024-week count to a full GPS week.
 */
#include "devices/TNovatelCom.h"
#include "tests/devices/ReceiverLinkFixture.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TNovatel3Dialect.h"
#include "tools/gpssim/TSimText.h"

namespace {

// Puts a GPS week and seconds of the week on the date scale: 7 days a week from 29226, plus
// seconds as a fraction of a day.
double GpsDate(double week, double seconds) {
    return 29226 + week * 7 + seconds / 86400;
}

class NovatelLink : public ReceiverLinkTest {
protected:
    NovatelLink() {
        link.CreateDecoders();
        link.Decoder()->AddHandler(nvPosA, [this](TObject*) { ++fixes; });
    }

    TNovatelCom link{nullptr};
    int fixes = 0;
};

TEST_F(NovatelLink, PositionFieldsAndQuality) {
    struct Case {
        const char* Deviations;
        int Status;
        uint8_t Quality;
    } cases[] = {{"3.0,3.0", 0, 1}, {"1.0,2.0", 0, 2}, {"0.0,0.0", 0, 0}, {"1.0,2.0", 2, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(
            Feed(link, NmeaLine("POSA,266,345600.50,51.11637500,-114.03826400,1048.230,"
                                "-16.27,61," +
                                std::string(c.Deviations) + ",2.750," + std::to_string(c.Status))));
        EXPECT_EQ(link.Position.Quality, c.Quality) << c.Deviations << " status " << c.Status;
    }
    // After the loop the position holds the last case: deviations 1.0 and 2.0 and status 2.
    const TReceiverPosition& p = link.Position;
    EXPECT_DOUBLE_EQ(p.Latitude, 51.116375);
    EXPECT_DOUBLE_EQ(p.Longitude, -114.038264);
    EXPECT_FLOAT_EQ(p.Height, 1048.23f);
    EXPECT_FLOAT_EQ(p.LongitudeSD, 2.0f);
    EXPECT_DOUBLE_EQ(p.HeightSD, 2.75);
    EXPECT_EQ(p.SolutionStatus, 2);

    ASSERT_TRUE(Feed(link, NmeaLine("VLHA,266,345600.60,0.250,4.000,61.250,270.500,-1.500,0,3")));
    EXPECT_FLOAT_EQ(p.Latency, 0.25f);
    EXPECT_FLOAT_EQ(p.DifferentialAge, 4.0f);
    EXPECT_FLOAT_EQ(p.HorizontalSpeed, 61.25f);
    EXPECT_FLOAT_EQ(p.Track, 270.5f);
    EXPECT_FLOAT_EQ(p.VerticalSpeed, -1.5f);
    EXPECT_EQ(p.VelocityStatus, 3);
    // The satellite count comes after the five DOP values, 7 here.
    ASSERT_TRUE(Feed(link, NmeaLine("DOPA,266,345600.00,2.1,1.6,1.5,1.0,0.9,7,2,5,8,11,14,17,20")));
    EXPECT_EQ(p.GpsSatellites, 7);

    // A mark position is not taken as a reply by this link.
    EXPECT_FALSE(Feed(link, NmeaLine("MKPA,266,345600.00,51.1,-114.0,1048.2")));
    std::string bad = NmeaLine("POSA,266,345600.50,1.0,2.0,3.0,0,61,1,1,1,0");
    // One character of the body changes, so the checksum no longer matches, though the line is
    // still recognised.
    bad[8] = '7';
    EXPECT_TRUE(Feed(link, bad));
    EXPECT_DOUBLE_EQ(p.Latitude, 51.116375) << "a wrong checksum stores nothing";
}

TEST_F(NovatelLink, WeeksAreResolvedAgainstTodaysDate) {
    // The receiver counts weeks modulo 1,024; the full week is the one nearest today.
    struct Case {
        int Year, Month, Day;
        int32_t Week;
        double FullWeek;
    } cases[] = {
        {2024, 5, 17, 266, 2314}, // 2024-05-17 is in week 2314
        {2024, 5, 17, 1023, 2047}, {2024, 5, 17, 0, 2048},
        {2005, 1, 1, 0, 1024},     // the receivers' own era: 1999-08-22
        {1995, 1, 1, 700, 700},    // before the first rollover
        {2024, 5, 17, 2314, 2314}, // a full count stays as it is
    };
    // The virtual clock supplies today: 266 becomes 2314 because 266 + 2048 is the nearest full
    // week to 2024-05-17, and week 0 there gives 2048 rather than 3072.
    for (const Case& c : cases) {
        clock.SetNow(EncodeDateTime(c.Year, c.Month, c.Day, 12, 0, 0, 0));
        Feed(link, NmeaLine("POSA," + std::to_string(c.Week) + ",3600.00,1,2,3,0,61,1,1,1,0"));
        EXPECT_DOUBLE_EQ(link.Position.PositionTime, GpsDate(c.FullWeek, 3600)) << c.Week;
        Feed(link, NmeaLine("VLHA," + std::to_string(c.Week) + ",3600.10,0,0,0,0,0,0,0"));
        EXPECT_DOUBLE_EQ(link.Position.VelocityTime, GpsDate(c.FullWeek, 3600.1)) << c.Week;
    }
}

// Only 38,400, 115,200 and 9,600 are shown yielding a command; 4,800 yields none.
TEST_F(NovatelLink, RateCommands) {
    EXPECT_EQ(link.GetComCommand(br38400), "com1 38400,n,8,1,n,off");
    EXPECT_EQ(link.GetComCommand(br115200), "com1 115200,n,8,1,n,off");
    EXPECT_EQ(link.GetComCommand(br4800), "");
    // With the receiver off COM1 the command names COM2.
    link.ReceiverOnCom1 = false;
    EXPECT_EQ(link.GetComCommand(br9600), "com2 9600,n,8,1,n,off");
}

class NovatelStartUp : public ReceiverLinkTest {
protected:
    // The simulator starts at 9,600 and the link must switch it to 38,400.
    NovatelStartUp() : sim(std::make_unique<TNovatel3Dialect>(), 9600) {
        flight.StartTime = EncodeDateTime(2024, 5, 17, 10, 0, 0, 0);
        flight.Latitude = 51.1;
        flight.Longitude = -114.0;
        flight.Height = 1200;
        flight.Speed = 45;
        flight.Track = 300;
        link.SetDeviceName(sim.SlavePath());
        link.OnNoReply = [this](TObject*) { ++noReply; };
        link.OnNotResponding = [this](TObject*) { ++notResponding; };
        link.StartReceiver();
        link.Decoder()->AddHandler(nvPosA,
                                   [this](TObject*) { positions.push_back(link.Position); });
    }

    TReceiverSimulator sim;
    TSyntheticFlight flight;
    TNovatelCom link{nullptr};
    std::vector<TReceiverPosition> positions;
    int noReply = 0, notResponding = 0;
    double flown = 0;
};

TEST_F(NovatelStartUp, SwitchesTo38400AndSetsUpItsLogs) {
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, sim, flight, 12, flown);

    // The link logs POSA to probe, switches to 38,400, probes again, then clears all logs and sets
    // up POSA, VLHA, DOPA, MKPA and COM2 for RTCM corrections.
    EXPECT_EQ(sim.ReceivedLines(), (std::vector<std::string>{
                                       "unlogall",
                                       "unfix",
                                       "log com1,posa,ontime,0.1,0",
                                       "com1 38400,n,8,1,n,off",
                                       "log com1,posa,ontime,0.1,0",
                                       "unlogAll",
                                       "unfix",
                                       "log com1,posa,ontime,0.1,0",
                                       "log com1,vlha,ontime,0.1,0",
                                       "log com1,DOPA,ontime,5,0",
                                       "log com1,mkpa,onmark",
                                       "com2 9600,n,8,1,n,off",
                                       "messages com2,off",
                                       "accept com2,RTCM",
                                       "log com2,GPGGA,ontime,2,0",
                                       "dgpstimeout 300",
                                   }));
    EXPECT_EQ(sim.Baud(), 38400u);
    EXPECT_EQ(link.ActualBaudRate(), 38400u);
    EXPECT_EQ(noReply + notResponding, 0);

    ASSERT_GT(positions.size(), 50u);
    const TReceiverPosition& p = positions.back();
    // Recovers the flown time in tenths of a second, as in the newer link's start-up test.
    const double t = std::round((p.PositionTime - flight.StartTime - 18 * Second) * 864000) / 10;
    const TSimFix want = flight.At(t);
    int32_t week = 0;
    double seconds = 0;
    TSimText::GpsWeekSeconds(want.Time, week, seconds);
    // The week the simulator sends is the full week modulo 1,024.
    EXPECT_NEAR(p.PositionTime, GpsDate(week, seconds), 1e-9) << "week 2314, sent as 266";
    EXPECT_NEAR(p.Latitude, want.Latitude, 1e-8);
    EXPECT_NEAR(p.Longitude, want.Longitude, 1e-8);
    EXPECT_FLOAT_EQ(p.Height, 1200);
    EXPECT_NEAR(p.HorizontalSpeed, 45, 1e-3);
    EXPECT_NEAR(p.Track, 300, 1e-3);
    EXPECT_FLOAT_EQ(p.LatitudeSD, 0.5f);
    EXPECT_FLOAT_EQ(p.LongitudeSD, 0.6f);
    EXPECT_EQ(p.GpsSatellites, 8);
    EXPECT_EQ(p.Quality, 2);
}

TEST_F(NovatelStartUp, ASilentReceiverIsReportedAfterBothRates) {
    sim.SetBaud(4800);
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, sim, flight, 6, flown);
    EXPECT_EQ(noReply, 2);
    EXPECT_EQ(notResponding, 1);
    // After both rates fail the link is left at 38,400.
    EXPECT_EQ(link.ActualBaudRate(), 38400u);
    EXPECT_TRUE(positions.empty());
}

} // namespace
