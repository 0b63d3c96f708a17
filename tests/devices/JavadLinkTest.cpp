/*
 * Tests TJavadCom in two ways. NAVPOS messages built by NavPos are fed straight to its decoder,
 * which keeps a copy of Position on handler 0. Then a simulated TJavadDialect receiver is
 * connected over a pseudo-terminal at 38400. The decoding tests cover angle and time formats,
 * status letters and quality, satellite counts, a stale checksum and the day the last ZDA gives
 * fixes near midnight. The start-up tests check the set-up commands in order, the dated fixes of a
 * synthetic flight, information capture and a silent receiver.
 */
#include "devices/TJavadCom.h"
#include "tests/devices/ReceiverLinkFixture.h"
#include "tools/gpssim/TJavadDialect.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TSimText.h"

#include <algorithm>
#include <cmath>

namespace {

// A navigation-position message in the receiver's layout (see TJavadDialect).
std::string NavPos(const std::string& time, const std::string& status, const std::string& letter,
                   const std::string& latitude = "N51o07'12.5000\"",
                   const std::string& satellites = "G09,06") {
    // Besides the varied fields, each message carries longitude W114°02'17.7504", height 1048.250
    // and undulation -16.271. It also has HDOP 1.10, VDOP 1.60, deviations 0.550 and 1.250, speed
    // 180 km/h, climb -3.6 km/h and track 275.50.
    const std::string fields = "NAVPOS,W," + time + "," + status + "," + letter + "," + satellites +
                               ",W84," + latitude +
                               ",W114o02'17.7504\",1048.250,M,-16.271,1.10,1.60,0.550,1.250,"
                               "180.000,-3.600,275.50";
    // WithoutLineEnd drops the line ending so the message is fed as one line.
    return WithoutLineEnd(TSimText::JavadLine("NP0" + std::string("9C,") + fields));
}

class JavadLink : public ReceiverLinkTest {
protected:
    JavadLink() {
        link.CreateDecoders();
        link.Decoder()->AddHandler(0, [this](TObject*) { fixes.push_back(link.Position); });
    }

    TJavadCom link{nullptr};
    std::vector<TReceiverPosition> fixes;
};

TEST_F(JavadLink, AnglesAndTimes) {
    struct Angle {
        const char* Text;
        double Degrees;
    } angles[] = {
        {"N51o07'12.5\"", 51 + (7 + 12.5 / 60) / 60},
        {"S00o30'00\"", -0.5},
        {"W114o02'17.7504\"", -(114 + (2 + 17.7504 / 60) / 60)},
        {"N51o07 12.5\"", 0}, // no apostrophe
        {"N51d07'12.5\"", 0},
        {"N51o07'12.5", 0},
        {"", 0},
        {"N5xo07'12.5\"", 0},
    };
    // Any break in the pattern gives 0, not an error: a missing apostrophe or closing quote, 'd'
    // for 'o', a letter among the digits or empty text.
    for (const Angle& a : angles)
        EXPECT_NEAR(TJavadDecoding::ParseAngle(a.Text), a.Degrees, 1e-12) << a.Text;

    // The digits after the point read as a fraction of a second: ".78" is 780 ms and ".789" is 789
    // ms. Colons throw EConvertError.
    EXPECT_DOUBLE_EQ(TJavadDecoding::ParseTime("123456.78"), EncodeTime(12, 34, 56, 780));
    EXPECT_DOUBLE_EQ(TJavadDecoding::ParseTime("123456.789"), EncodeTime(12, 34, 56, 789));
    EXPECT_DOUBLE_EQ(TJavadDecoding::ParseTime("000000"), 0);
    EXPECT_THROW(TJavadDecoding::ParseTime("12:34:56"), EConvertError);
}

TEST_F(JavadLink, PositionFieldsStatusAndQuality) {
    ASSERT_TRUE(Feed(link, NmeaLine("GPZDA,123450.00,17,05,2024,00,00")));
    ASSERT_TRUE(Feed(link, NavPos("123456.789", "0", "D")));
    ASSERT_EQ(fixes.size(), 1u);
    const TReceiverPosition& p = fixes.back();
    // The fix takes the ZDA's date with its own time, while UtcDateTime holds the ZDA's own
    // 12:34:50.
    EXPECT_DOUBLE_EQ(p.PositionTime, EncodeDateTime(2024, 5, 17, 12, 34, 56, 789));
    EXPECT_EQ(p.VelocityTime, p.PositionTime);
    EXPECT_DOUBLE_EQ(p.UtcDateTime, EncodeDateTime(2024, 5, 17, 12, 34, 50, 0));
    EXPECT_NEAR(p.Latitude, 51.120138888889, 1e-11);
    // -(114 + (2 + 17.7504/60)/60) = -114.038264 degrees.
    EXPECT_NEAR(p.Longitude, -114.038264, 1e-9);
    EXPECT_FLOAT_EQ(p.Height, 1048.25f);
    EXPECT_FLOAT_EQ(p.Undulation, -16.271f);
    EXPECT_FLOAT_EQ(p.Hdop, 1.1f);
    EXPECT_FLOAT_EQ(p.Vdop, 1.6f);
    EXPECT_FLOAT_EQ(p.LatitudeSD, 0.55f);
    EXPECT_FLOAT_EQ(p.LongitudeSD, 0.55f);
    EXPECT_DOUBLE_EQ(p.HeightSD, 1.25);
    EXPECT_FLOAT_EQ(p.HorizontalSpeed, 50.0f) << "180 km/h";
    // -3.6 km/h is -1.0 m/s.
    EXPECT_FLOAT_EQ(p.VerticalSpeed, -1.0f);
    EXPECT_FLOAT_EQ(p.Track, 275.5f);
    EXPECT_EQ(p.GpsSatellites, 9);
    EXPECT_EQ(p.GlonassSatellites, 6);
    EXPECT_EQ(p.Quality, 2);
    EXPECT_EQ(link.Position.SolutionStatus, 5) << "until the next message says otherwise";

    struct Case {
        const char* Status;
        const char* Letter;
        uint8_t Quality;
        int32_t Gps, Glonass;
    } cases[] = {
        {"0", "A", 1, 9, 6}, {"0", "C", 3, 9, 6}, {"0", "F", 4, 9, 6}, {"0", "R", 5, 9, 6},
        {"0", "X", 0, 9, 6}, {"3", "D", 0, 0, 0}, {"9", "D", 0, 9, 6},
    };
    // Letters A, C, D, F and R give quality 1, 3, 2, 4 and 5, and X gives 0. Status 3 gives 0 with
    // zero satellites, and status 9 gives 0 with the counts kept. The counts are reset first so no
    // case carries another's zeros.
    for (const Case& c : cases) {
        link.Position.GpsSatellites = 9;
        link.Position.GlonassSatellites = 6;
        ASSERT_TRUE(Feed(link, NavPos("123457.00", c.Status, c.Letter)));
        EXPECT_EQ(fixes.back().Quality, c.Quality) << c.Status << c.Letter;
        EXPECT_EQ(fixes.back().GpsSatellites, c.Gps) << c.Status << c.Letter;
        EXPECT_EQ(fixes.back().GlonassSatellites, c.Glonass) << c.Status << c.Letter;
    }
    // Unreadable satellite fields give 0 for GPS and -1 for GLONASS.
    Feed(link, NavPos("123458.00", "0", "D", "N51o07'12.5000\"", "Gxx,yy"));
    EXPECT_EQ(fixes.back().GpsSatellites, 0);
    EXPECT_EQ(fixes.back().GlonassSatellites, -1);

    std::string garbled = NavPos("123459.00", "0", "D");
    // The digit changes after the checksum was made, so Feed accepts the text but no fix is
    // raised.
    garbled[garbled.find("1048")] = '2';
    const std::size_t before = fixes.size();
    EXPECT_TRUE(Feed(link, garbled));
    EXPECT_EQ(fixes.size(), before) << "a wrong checksum is dropped";
}

TEST_F(JavadLink, FixesNearMidnightTakeTheirOwnDay) {
    Feed(link, NavPos("235959.00", "0", "D"));
    EXPECT_LT(fixes.back().PositionTime, 1.0) << "undated until a ZDA comes";
    ASSERT_TRUE(Feed(link, NmeaLine("GPZDA,235958.00,31,12,2023,00,00")));
    // 00:00:00.5 comes 2.5 s after the 23:59:58 ZDA across midnight, so it goes on 1 Jan 2024.
    Feed(link, NavPos("000000.500", "0", "D"));
    EXPECT_DOUBLE_EQ(fixes.back().PositionTime, EncodeDateTime(2024, 1, 1, 0, 0, 0, 500));
    // 23:59:59.9 is 1.9 s after that ZDA on its own day, so it stays on 31 Dec.
    Feed(link, NavPos("235959.900", "0", "D"));
    EXPECT_DOUBLE_EQ(fixes.back().PositionTime, EncodeDateTime(2023, 12, 31, 23, 59, 59, 900));
}

class JavadStartUp : public ReceiverLinkTest {
protected:
    // The simulator starts at the 38400 the link opens at, as ActualBaudRate confirms.
    JavadStartUp() : sim(std::make_unique<TJavadDialect>(), 38400) {
        flight.StartTime = EncodeDateTime(2024, 5, 17, 10, 0, 0, 0);
        flight.Latitude = 64.1;
        flight.Longitude = -21.9;
        flight.Height = 300;
        flight.Speed = 55;
        flight.Track = 200;
        link.SetDeviceName(sim.SlavePath());
        link.OnNotResponding = [this](TObject*) { ++notResponding; };
        link.StartReceiver();
        link.Decoder()->AddHandler(0, [this](TObject*) { positions.push_back(link.Position); });
    }

    TReceiverSimulator sim;
    TSyntheticFlight flight;
    TJavadCom link{nullptr};
    std::vector<TReceiverPosition> positions;
    int notResponding = 0;
    double flown = 0;
};

TEST_F(JavadStartUp, SetsUpAndDatesItsFixes) {
    link.WaasSet2 = true;
    link.GlonassOff = true;
    link.StartReceiver(); // queued again with the choices
    ASSERT_TRUE(link.OpenPortAndPurge());
    EXPECT_EQ(link.ActualBaudRate(), 38400u);
    Fly(link, sim, flight, 20, flown);

    // The WAAS and GLONASS lines come from the two choices set above. The port, PPS and serial
    // settings, the requests and the GGA output follow in a fixed order.
    EXPECT_EQ(sim.ReceivedLines(),
              (std::vector<std::string>{
                  "set,waas/1/sat,13812",          "set,waas/2/sat,13518",
                  "set,waas/1/instead0,2",         "set,waas/2/instead0,2",
                  "set,pos/glo/sat,off",           "set,pos/mode/cur,cd",
                  "set,dev/ser/b/imode,cmd",       "set,dev/pps/a/out,on",
                  "set,dev/pps/a/per/ms,1000",     "set,dev/pps/a/offs/ms,0",
                  "set,dev/pps/a/offs/ns,0",       "set,dev/pps/a/edge,fall",
                  "set,dev/pps/a/time,utcusno",    "set,dev/pps/a/tied,on",
                  "set,dev/ser/a/rate&def,38400",  "set,dev/ser/b/rate&def,9600",
                  "set,dev/ser/b/rate,9600",       "dm",
                  TJavadCom::PositionRequest,      TJavadCom::DateRequest,
                  "set,/par/dev/ser/b/imode,rtcm", "set,nmea/ggalim,on",
                  "em,/dev/ser/b,nmea/GGA:{2,0}",  "set,pos/cd/maxage,300",
              }));
    EXPECT_EQ(sim.Baud(), 38400u);
    EXPECT_EQ(notResponding, 0);

    ASSERT_GT(positions.size(), 50u);
    const TReceiverPosition& p = positions.back();
    // The time is rounded to a tenth of a second, as in the Ashtech start-up test, to find where
    // the flight should be.
    const double t = std::round((p.PositionTime - flight.StartTime) * 864000) / 10;
    const TSimFix want = flight.At(t);
    EXPECT_NEAR(p.PositionTime, want.Time, 1e-9);
    EXPECT_NEAR(p.Latitude, want.Latitude, 3e-8); // a ten-thousandth of an arc second
    EXPECT_NEAR(p.Longitude, want.Longitude, 3e-8);
    EXPECT_FLOAT_EQ(p.Height, 300);
    EXPECT_NEAR(p.HorizontalSpeed, 55, 1e-3);
    EXPECT_NEAR(p.Track, 200, 1e-3);
    EXPECT_EQ(p.GpsSatellites, 8);
    EXPECT_EQ(p.Quality, 2);
    EXPECT_FLOAT_EQ(p.LongitudeSD, 0.5f);
}

TEST_F(JavadStartUp, InformationCaptureQueriesTheReceiverAndResumesLogging) {
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, sim, flight, 12, flown);
    link.StartInfoCapture();
    TVirtualClockDriver driver(clock);
    bool done = false;
    // The loop runs up to 100 steps of 50 virtual ms, 5 s in all. Each step lets the link write,
    // gives the pty a real millisecond, lets the simulator answer and then moves time on.
    for (int i = 0; i < 100 && !done; ++i) {
        link.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sim.ServiceInput();
        clock.Advance(50);
        done = link.CheckInfoCaptureDone();
    }
    ASSERT_TRUE(done);
    const std::string text = link.TakeCapturedText();
    // rfind from 0 is a starts-with test: the capture must open with the info header.
    EXPECT_EQ(text.rfind(link.GetInfoHeader(), 0), 0u);
    EXPECT_NE(text.find("\"/par/rcv/id\""), std::string::npos);
    EXPECT_NE(text.find("\"/par/pwr/extant\""), std::string::npos);
    // The link sent StopMessages during the capture.
    EXPECT_NE(
        std::find(sim.ReceivedLines().begin(), sim.ReceivedLines().end(), TJavadCom::StopMessages),
        sim.ReceivedLines().end());
    // Afterwards the messages are switched on again without waiting for answers.
    const std::size_t before = positions.size();
    Fly(link, sim, flight, 12, flown);
    EXPECT_GT(positions.size(), before);
    EXPECT_EQ(notResponding, 0);
}

TEST_F(JavadStartUp, ASilentReceiverIsReported) {
    // The receiver listens at 9600 while the link talks at 38400, so over 14 s there is one report
    // and no fix.
    sim.SetBaud(9600);
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, sim, flight, 14, flown);
    EXPECT_EQ(notResponding, 1);
    EXPECT_TRUE(positions.empty());
}

} // namespace
