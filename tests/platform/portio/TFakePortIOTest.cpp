/*
 * Exercises TFakePortIO, a simulated port backend timed by a TVirtualClock that starts at 5000 ms.
 * Ports never written read 0xFF. Writes are both stored for later reads and logged with the clock
 * time, and ClearWrites empties the log. Scripts from TPortScript::Parse are installed with Load,
 * and their events change registers only once the virtual clock reaches them. Malformed script
 * lines are reported with the script's name and line number.
 */
#include "platform/portio/TFakePortIO.h"

#include "platform/os/TVirtualClock.h"
#include "platform/portio/EPortIOError.h"

#include <gtest/gtest.h>

namespace {

struct FakePorts : ::testing::Test {
    // Writes are logged with this clock's time, hence 5000 and 5010 in the first test.
    TVirtualClock clock{5000};
    TFakePortIO io{clock};

    void Load(const char* text) { io.Load(TPortScript::Parse(text, "test script")); }
};

} // namespace

TEST_F(FakePorts, UntouchedPortsReadIdleAndWritesAreStoredAndRecorded) {
    EXPECT_EQ(io.ReadByte(0x379), 0xFF);
    io.WriteByte(0x378, 0x55);
    clock.Advance(10);
    io.WriteByte(0x37A, 0x04);
    EXPECT_EQ(io.ReadByte(0x378), 0x55);
    std::vector<TFakePortIO::TWrite> expected{{5000, 0x378, 0x55}, {5010, 0x37A, 0x04}};
    EXPECT_EQ(io.Writes(), expected);
    io.ClearWrites();
    EXPECT_TRUE(io.Writes().empty());
}

TEST_F(FakePorts, ScriptedChangesTakeEffectWhenTheClockReachesThem) {
    // Script times count from when the script is loaded, not from the clock's 5000: clearing bit 6
    // of 0x78 at 1000 gives 0x38.
    Load("at 0 set 0x379 0x78\n"
         "at 1000 bit 0x379 6 0   # stick left pushed\n"
         "at 1500 bit 0x379 6 1\n"
         "at 1500 bit 0x379 7 1\n");
    EXPECT_EQ(io.ReadByte(0x379), 0x78);
    clock.Advance(999);
    EXPECT_EQ(io.ReadByte(0x379), 0x78);
    clock.Advance(1);
    EXPECT_EQ(io.ReadByte(0x379), 0x38);
    // A write does not stop later script events from changing the register.
    io.WriteByte(0x379, 0x00);
    EXPECT_EQ(io.ReadByte(0x379), 0x00);
    clock.Advance(10000);
    // The events at 1500 set bits 6 and 7 on top of the written 0x00, giving 0x40 | 0x80 = 0xC0.
    EXPECT_EQ(io.ReadByte(0x379), 0xC0);
}

TEST_F(FakePorts, WaveGivesASquareWaveFromItsStart) {
    Load("at 0 set 0x37A 0x00\n"
         "wave 0x37A 3 1000 100 2000\n");
    struct Sample {
        std::int64_t at;
        std::uint8_t value;
    } samples[] = {{0, 0x00},    {1999, 0x00}, {2000, 0x08}, {2099, 0x08},
                   {2100, 0x00}, {2999, 0x00}, {3000, 0x08}, {7050, 0x08}};
    std::int64_t start = clock.Milliseconds();
    for (const Sample& s : samples) {
        clock.Advance(start + s.at - clock.Milliseconds());
        EXPECT_EQ(io.ReadByte(0x37A), s.value) << "at " << s.at;
    }
    // Other bits of the register still follow writes.
    io.WriteByte(0x37A, 0x81);
    // 0x81 with the still-high wave bit 0x08 reads 0x89.
    EXPECT_EQ(io.ReadByte(0x37A), 0x89);
}

TEST(TPortScript, MalformedLinesNameTheSourceAndLine) {
    const char* bad[] = {
        "at 10 set 0x379",      "at 10 set 0x379 256", "at 10 bit 0x379 8 1",
        "at 10 bit 0x379 1 2",  "at -5 set 1 1",       "at ten set 1 1",
        "at 10 toggle 0x379 1", "wave 0x37A 3 0 0",    "wave 0x37A 3 1000 1001",
        "pulse 0x37A 3",        "at 10 set 0x10000 1", "wave 0x37A 3 1000 100 0 9",
    };
    for (const char* line : bad) {
        try {
            TPortScript::Parse(std::string("# header\n\n") + line + "\n", "pps.txt");
            ADD_FAILURE() << "accepted: " << line;
        } catch (const EPortIOError& e) {
            // rfind with position 0 only matches at the start, so this checks that the message
            // begins with the prefix.
            EXPECT_EQ(e.Message().rfind("pps.txt line 3: ", 0), 0u) << e.Message();
        }
    }
}

TEST(TPortScript, EventsAreOrderedByTimeKeepingTextOrderOnTies) {
    // The lines end in CRLF; the two events at 20 must keep their text order after the one at 5 is
    // sorted ahead of them.
    TPortScript s = TPortScript::Parse("at 20 set 1 2\r\n"
                                       "at 5 bit 1 0 1\r\n"
                                       "at 20 set 1 3\r\n",
                                       "x");
    ASSERT_EQ(s.Events.size(), 3u);
    EXPECT_EQ(s.Events[0].AtMs, 5);
    EXPECT_EQ(s.Events[1].Value, 2);
    EXPECT_EQ(s.Events[2].Value, 3);
}
