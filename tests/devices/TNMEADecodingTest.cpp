/*
 * Checks the NMEA decoder wired as the links wire it: output pointers to the test's records,
 * bindings of the RMC and ZDA fields, and handlers that count calls. The Decode helper builds a
 * sentence with a valid checksum, strips its line end, identifies and decodes it. RMC tests cover
 * the conversion to signed degrees and metres per second, times from the GPS clock, rejection of
 * sentences without a valid fix, and speed and track each taken only when present. Other tests
 * cover the ZDA date and time, GGA decoding once its fields are bound, and the static time and
 * angle parsers.
 */
#include "devices/TNMEADecoding.h"

#include "tests/devices/DevicesFixture.h"
#include "tools/gpssim/TNmeaDialect.h"

#include <string>

namespace {

// A decoder bound as the links bind it, over records of the test's own.
class NmeaDecoding : public DevicesTest {
protected:
    NmeaDecoding() {
        // Results go to these targets: converted fixes to position, the fix quality to
        // position.Quality, raw fields to the three records and the ZDA date to date.
        d.PositionTarget = &position;
        d.QualityDestination = &position.Quality;
        d.RmcRecord = &rmc;
        d.GgaRecord = &gga;
        d.ZdaRecord = &zda;
        d.DateTarget = &date;
        d.BindField(nmRMC, &rmc.Status, mfChar, 2);
        d.BindField(nmRMC, &rmc.Latitude, mfDouble, 3);
        d.BindField(nmRMC, &rmc.NorthSouth, mfChar, 4);
        d.BindField(nmRMC, &rmc.Longitude, mfDouble, 5);
        d.BindField(nmRMC, &rmc.EastWest, mfChar, 6);
        d.BindField(nmRMC, &rmc.SpeedKnots, mfSingle, 7);
        d.BindField(nmRMC, &rmc.Track, mfSingle, 8);
        // The ZDA time is stored as text in the decoder's own buffer, bounded by TimeTextWidth.
        d.BindField(nmZDA, d.TimeText, mfText, 1, TNMEADecoding::TimeTextWidth);
        d.BindField(nmZDA, &zda.Day, mfInteger, 2);
        d.BindField(nmZDA, &zda.Month, mfInteger, 3);
        d.BindField(nmZDA, &zda.Year, mfInteger, 4);
        d.AddHandler(nmRMC, [this](TObject*) { ++fixes; });
        d.AddHandler(nmZDA, [this](TObject*) { ++dates; });
    }

    // Decodes one sentence body ("GPRMC,...") with a valid checksum.
    bool Decode(const std::string& body) {
        std::string line = TNmeaDialect::Sentence(body);
        line.resize(line.size() - 2);
        // DecodeMessage runs only when the sentence was identified, so an inactive message type
        // returns false.
        return d.IdentifyMessage(line.c_str()) && d.DecodeMessage(line.data());
    }

    TNMEADecoding d;
    TReceiverPosition position;
    TNmeaRmcRecord rmc;
    TNmeaGgaRecord gga;
    TNmeaZdaRecord zda;
    double date = 0;
    int fixes = 0;
    int dates = 0;
};

} // namespace

TEST_F(NmeaDecoding, RmcGivesDegreesSpeedTrackAndTheClocksTime) {
    // 4807.038 N is 48 + 7.038/60 = 48.1173°, 01131.000 W is −(11 + 31/60) ≈ −11.51667°, and 10
    // knots are about 5.1444 m/s.
    ASSERT_TRUE(Decode("GPRMC,123519,A,4807.038,N,01131.000,W,010.0,084.4,230394,003.1,W"));
    EXPECT_EQ(fixes, 1);
    EXPECT_NEAR(position.Latitude, 48.1173, 1e-9);
    EXPECT_NEAR(position.Longitude, -11.5166666666, 1e-9);
    EXPECT_NEAR(position.HorizontalSpeed, 5.144444, 1e-5);
    EXPECT_FLOAT_EQ(position.Track, 84.4f);
    // The position time comes from the GPS clock, not from the sentence's 123519 field.
    EXPECT_DOUBLE_EQ(position.PositionTime, gpsClock->GetGPSNow());
    EXPECT_DOUBLE_EQ(position.VelocityTime, position.PositionTime);
}

TEST_F(NmeaDecoding, NoFixSentencesLeaveTheLastFixAndItsTime) {
    ASSERT_TRUE(Decode("GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,230394,,"));
    const TReceiverPosition before = position;
    // Advancing the clock shows whether a rejected sentence would have restamped the fix.
    clock.Advance(5000);
    const char* noFix[] = {
        "GPRMC,123524,V,4807.038,N,01131.000,E,0.0,0.0,230394,,", // void with a stale position
        "GPRMC,123524,V,,,,,,,230394,,",
        "GPRMC,123524,A,,,,,0.0,0.0,230394,,", // valid but empty
        "GPRMC,123524,A,4807.038,,01131.000,E,0.0,0.0,230394,,",
        "GPRMC,123524,A,9107.038,N,01131.000,E,0.0,0.0,230394,,", // beyond the pole
        "GPRMC,123524,A,8999.000,N,17999.000,W,0.0,0.0,230394,,", // 90.65 and 180.65 degrees
        "GPRMC,123524,A,4875.000,N,01131.000,E,0.0,0.0,230394,,", // 75 minutes
        "GPRMC,123524,A,4807.038,N,01160.000,E,0.0,0.0,230394,,", // 60 minutes
    };
    for (const char* body : noFix) {
        // These sentences still decode as messages: the fix is refused, not the sentence.
        EXPECT_TRUE(Decode(body)) << body; // identified and checksum good
        EXPECT_DOUBLE_EQ(position.PositionTime, before.PositionTime) << body;
        EXPECT_DOUBLE_EQ(position.Latitude, before.Latitude) << body;
    }
    EXPECT_EQ(fixes, 1); // no handler call for a sentence without a fix
    // A valid fix after the rejected ones is taken again, with the later clock time and 'S' making
    // the latitude negative.
    ASSERT_TRUE(Decode("GPRMC,123525,A,4807.038,S,01131.000,E,0.0,0.0,230394,,"));
    EXPECT_EQ(fixes, 2);
    EXPECT_GT(position.PositionTime, before.PositionTime);
    EXPECT_NEAR(position.Latitude, -48.1173, 1e-9);
}

TEST_F(NmeaDecoding, PositionsAtTheEdgesAreFixes) {
    // Exactly 90° S and 180° W are inside the allowed range.
    ASSERT_TRUE(Decode("GPRMC,123519,A,9000.000,S,18000.000,W,0.0,0.0,230394,,"));
    EXPECT_EQ(fixes, 1);
    EXPECT_DOUBLE_EQ(position.Latitude, -90.0);
    EXPECT_DOUBLE_EQ(position.Longitude, -180.0);
    // 59.999 minutes is still below 60.
    ASSERT_TRUE(Decode("GPRMC,123520,A,0059.999,N,00000.000,E,0.0,0.0,230394,,"));
    EXPECT_EQ(fixes, 2);
}

// Speed and track are each taken when the sentence carries them; a part left
// out keeps the last measured value, and the velocity's time moves only with
// a part measured now.
TEST_F(NmeaDecoding, RmcTakesTheSpeedAndTheTrackEachWhenGiven) {
    struct TCase {
        const char* what;
        const char* velocity; // the sentence's speed and track fields
        float speed;          // metres per second afterwards
        float track;
        bool timed; // the velocity's time is this sentence's
    };
    // The conversion factor is cast to float so the expected speeds are worked out in float like
    // the table values.
    const float knots = static_cast<float>(TNMEADecoding::KnotsToMetresPerSecond);
    const TCase cases[] = {
        {"both", "022.4,084.4", 22.4f * knots, 84.4f, true},
        {"speed only", "000.1,", 0.1f * knots, 84.4f, true},
        {"neither", ",", 0.1f * knots, 84.4f, false},
        {"track only", ",090.0", 0.1f * knots, 90.0f, true},
        {"neither again", ",", 0.1f * knots, 90.0f, false},
        {"both again", "010.0,180.0", 10.0f * knots, 180.0f, true},
    };
    // Holds the time of the last sentence that carried a speed or a track; the velocity time is
    // expected to stay there when neither is given.
    double measured = 0;
    for (const TCase& c : cases) {
        // Each sentence comes one second later, so an unchanged velocity time can be told apart
        // from a new one.
        clock.Advance(1000);
        ASSERT_TRUE(Decode(std::string("GPRMC,123519,A,4807.038,N,01131.000,E,") + c.velocity +
                           ",230394,,"))
            << c.what;
        if (c.timed)
            measured = position.PositionTime;
        EXPECT_NEAR(position.HorizontalSpeed, c.speed, 1e-5) << c.what;
        EXPECT_FLOAT_EQ(position.Track, c.track) << c.what;
        EXPECT_DOUBLE_EQ(position.VelocityTime, measured) << c.what;
    }
    // Every sentence in the table has a valid fix, so the handler runs for each.
    EXPECT_EQ(fixes, 6);
}

TEST_F(NmeaDecoding, ZdaGivesTheUtcDateAndTime) {
    // Fields 2 to 4 give 20 June 2008; the time 123519.50 adds 12:35:19.500.
    ASSERT_TRUE(Decode("GPZDA,123519.50,20,06,2008,00,00"));
    EXPECT_EQ(dates, 1);
    EXPECT_DOUBLE_EQ(date, EncodeDate(2008, 6, 20));
    EXPECT_NEAR(position.UtcDateTime, EncodeDateTime(2008, 6, 20, 12, 35, 19, 500), 1e-9);

    // A malformed time still reaches the handler, with the date that was set.
    ASSERT_TRUE(Decode("GPZDA,12:35,21,06,2008,00,00"));
    // The handler ran and the date still moved to the 21st, though the time text could not be
    // read.
    EXPECT_EQ(dates, 2);
    EXPECT_DOUBLE_EQ(date, EncodeDate(2008, 6, 21));
}

TEST_F(NmeaDecoding, GgaIsDecodedOnlyWhenBoundAndOnlyWithAFix) {
    const std::string body = "GPGGA,143444.28,4629.8972,N,00734.0447,E,1,05,2.40,1344.99,M,,M,,";
    // With no GGA binding or handler the message is inactive and is not identified.
    EXPECT_FALSE(Decode(body));
    d.BindField(nmGGA, &gga.Latitude, mfDouble, 2);
    d.BindField(nmGGA, &gga.NorthSouth, mfChar, 3);
    d.BindField(nmGGA, &gga.Longitude, mfDouble, 4);
    d.BindField(nmGGA, &gga.EastWest, mfChar, 5);
    d.BindField(nmGGA, &gga.FixQuality, mfInteger, 6);
    int ggaFixes = 0;
    d.AddHandler(nmGGA, [&](TObject*) { ++ggaFixes; });
    // Cleared so the check below shows that the GGA fix wrote the quality.
    position.Quality = 0;
    ASSERT_TRUE(Decode(body));
    EXPECT_EQ(ggaFixes, 1);
    EXPECT_NEAR(position.Latitude, 46.49828667, 1e-8);
    // A GGA fix-quality field of 1 ends up as Quality 2 through QualityDestination.
    EXPECT_EQ(position.Quality, 2);
    // Fix quality 0 with empty fields is not a fix, so the handler is not called.
    ASSERT_TRUE(Decode("GPGGA,143445.28,4629.8972,N,00734.0447,E,0,00,,,M,,M,,"));
    EXPECT_EQ(ggaFixes, 1); // quality 0: no fix
}

TEST(NmeaText, TimesAndAngles) {
    EXPECT_NEAR(TNMEADecoding::ParseTime("123519.5"), EncodeTime(12, 35, 19, 500), 1e-12);
    EXPECT_NEAR(TNMEADecoding::ParseTime("000000"), 0.0, 1e-12);
    // Fewer than six digits, or a comma as the decimal mark, throws EConvertError.
    EXPECT_THROW(TNMEADecoding::ParseTime("1235"), EConvertError);
    EXPECT_THROW(TNMEADecoding::ParseTime("123519,5"), EConvertError);
    // The third argument is the hemisphere letter that makes the result negative: 'N' against 'S'
    // stays positive, 'W' against 'W' turns negative.
    EXPECT_NEAR(TNMEADecoding::NmeaToDegrees(4807.038, 'N', 'S'), 48.1173, 1e-12);
    EXPECT_NEAR(TNMEADecoding::NmeaToDegrees(1131.0, 'W', 'W'), -11.516666666667, 1e-9);
}
