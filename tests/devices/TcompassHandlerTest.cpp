/*
 * Checks the compass handler over a fake serial link on port 4, the instrument's end being `far`.
 * Activation must send the 8-byte wake sequence at 1200 baud, after which polls decode 4-byte
 * old-compass frames into CompassHeading. If the old compass stays silent, switching to raw data
 * reopens the link at 9600 baud, sends its setup commands and decodes 17-character X,Y,Z hex
 * lines. A poll returns true only when it decoded a new heading; a failed decode keeps the last
 * heading.
 */
#include "devices/TcompassHandler.h"

#include "tests/devices/InstrumentFixture.h"

#include <string>

namespace {

class Compass : public InstrumentTest {
protected:
    Compass() : InstrumentTest(4) {}

    void Activate() {
        TAutoAdvance pauses(clock);
        ASSERT_TRUE(compass.Activate());
        ASSERT_EQ(ReadFar(8), "AIEBLNGH");
    }

    void SwitchToRawData() {
        TAutoAdvance pauses(clock);
        compass.SetUsingOldCompass(false);
    }

    // Sends bytes from the instrument and polls once they have arrived.
    bool PollWith(const std::string& bytes) {
        far.Write(bytes);
        // Polling before the bytes are readable would find nothing and return false.
        EXPECT_TRUE(WaitReadable(compass.Comm()));
        return compass.PollCompass();
    }

    TcompassHandler compass{nullptr};
};

} // namespace

TEST_F(Compass, ActivationWakesTheOldCompassAtTwelveHundredBaud) {
    Activate();
    EXPECT_EQ(far.LinkBaud(), 1200u);
    EXPECT_TRUE(DebugSaid("Compass is activated on comport 4"));
    EXPECT_TRUE(compass.UsingOldCompass());

    TcompassHandler missing(nullptr);
    missing.Port = 6; // not mapped
    EXPECT_FALSE(missing.Activate());
}

TEST_F(Compass, OldCompassFramesGiveTheHeading) {
    Activate();
    struct TCase {
        const char* name;
        std::string bytes;
        bool decoded;
        int32_t heading;
    };
    const TCase cases[] = {
        {"tags 0 to 3", std::string("\x05\x11\x26\x37", 4), true, 0x167},
        {"tag 2 replaced", std::string("\x05\x11\x46\x37", 4), false, 0x167},
        {"a stray byte after the frame", std::string("\x00\x10\x2B\x34\x08", 5), true, 0x0B4},
        {"noise", std::string("\x41\x42\x43", 3), false, 0x0B4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PollWith(c.bytes), c.decoded);
        EXPECT_EQ(compass.CompassHeading, c.heading);
    }
    // A frame split over two polls is decoded when it is complete.
    EXPECT_FALSE(PollWith(std::string("\x02\x13", 2)));
    // 0x02 0x13 then 0x25 0x39 make one frame: 3, 5, 9 give 0x359.
    EXPECT_TRUE(PollWith(std::string("\x25\x39", 2)));
    EXPECT_EQ(compass.CompassHeading, 0x359);
    // A decoded frame sets the time of the last read away from −1.
    EXPECT_NE(compass.LastTimeCompassRead, -1);
    EXPECT_FALSE(compass.PollCompass()); // nothing new
}

TEST_F(Compass, ASilentOldCompassIsReplacedByTheRawDataCompass) {
    const int64_t created = clock.Milliseconds();
    compass.UsingRawData = true; // old-compass frames are then never decoded
    Activate();
    // With UsingRawData set, a well-formed frame is not decoded.
    EXPECT_FALSE(PollWith(std::string("\x05\x11\x26\x37", 4)));
    ASSERT_LT(clock.Milliseconds() - created, TcompassHandler::SilenceMs);
    EXPECT_FALSE(compass.CheckOldCompassSilent());
    clock.Advance(created + TcompassHandler::SilenceMs - clock.Milliseconds());
    EXPECT_FALSE(compass.CheckOldCompassSilent()); // 6 s exactly: not yet
    clock.Advance(1);
    // Silence counts only once more than SilenceMs has passed since the handler was created, and
    // is reported just once.
    EXPECT_TRUE(compass.CheckOldCompassSilent());
    EXPECT_FALSE(compass.CheckOldCompassSilent()); // asked once only

    SwitchToRawData();
    EXPECT_FALSE(compass.UsingOldCompass());
    EXPECT_EQ(far.LinkBaud(), 9600u);
    // The 12 bytes written by the switch are four one-letter commands, each ending in "\r\n".
    EXPECT_EQ(ReadFar(12), "x\r\n7\r\na\r\ns\r\n");
    compass.SetUsingOldCompass(true); // there is no way back
    EXPECT_FALSE(compass.UsingOldCompass());
}

TEST_F(Compass, TheOldCompassStaysWhenThePortWillNotReopen) {
    Activate();
    // The machine config no longer maps COM4, so the switch cannot reopen the port and the old
    // compass remains.
    TMachineConfig::SetCurrent(sandbox.Config()); // COM4 is gone
    compass.SetUsingOldCompass(false);
    EXPECT_TRUE(compass.UsingOldCompass());
    EXPECT_FALSE(compass.PollCompass());
}

TEST_F(Compass, RawSamplesGiveTheHeading) {
    Activate();
    SwitchToRawData();
    // The setup commands are read off first so they do not mix with later output.
    ReadFar(12);
    struct TCase {
        const char* line;
        float offset;
        bool decoded;
        int32_t heading;
    };
    const TCase cases[] = {
        {"X0000,Y0100,Z0000", 0, true, 18},    {"X0100,Y0000,Z0000", 0, true, 108},
        {"XFF00,Y0000,Z0000", 0, true, 288},   {"X0000,Y0100,Z0000", 20, true, 358},
        {"X0000,Y0100,Z000", 0, false, 358},   // 16 characters
        {"X0000,Y0100,Z00000", 0, false, 358}, // 18 characters
        {"X00G0,Y0100,Z0000", 0, false, 358},  // not hexadecimal
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        compass.CompassOffset = c.offset;
        EXPECT_EQ(PollWith(std::string(c.line) + "\r\n"), c.decoded);
        EXPECT_EQ(compass.CompassHeading, c.heading);
    }
    // The rejected line is written to the debug output.
    EXPECT_TRUE(DebugSaid("X00G0") || DebugSaid("00G0"));

    // A line split over two polls counts once it is complete.
    compass.CompassOffset = 0;
    EXPECT_FALSE(PollWith("X0100,Y00"));
    EXPECT_TRUE(PollWith("00,Z0000\r\n"));
    EXPECT_EQ(compass.CompassHeading, 108);
    // Four table lines and the split line were decoded.
    EXPECT_EQ(compass.SampleCount(), 5);
}

TEST(CompassHeading, TheVectorAngleCoversEveryQuadrant) {
    struct TCase {
        double a, b, angle;
    };
    const TCase cases[] = {
        {0, 0, 0},  {0, 5, 0},    {5, 0, 90},    {0, -5, 180}, {-5, 0, 270},
        {1, 1, 45}, {1, -1, 135}, {-1, -1, 225}, {-1, 1, 315}, {-1, 1000, 359.94270}};
    for (const TCase& c : cases)
        EXPECT_NEAR(TcompassHandler::VectorAngle(c.a, c.b), c.angle, 1e-4) << c.a << "," << c.b;
}
