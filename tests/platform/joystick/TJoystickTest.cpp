/*
 * Tests the scripted joystick, which plays a text timeline of rows (time, X, Y, Z, R, buttons) on
 * a TVirtualClock. Axes move linearly between rows, while buttons change only at rows. A cue line
 * stops the timeline until the handler given to SetCueHandler returns true, and later rows count
 * from that moment. Read gives the state at the clock's current time, so each test advances the
 * clock before reading. Further tests cover the parse errors of TJoystickTimeline, how
 * TJoysticks::Open chooses from the JOY1 setting, and TLinuxJoystick::Scale.
 */
#include "platform/joystick/EJoystickError.h"
#include "platform/joystick/TJoysticks.h"
#include "platform/joystick/TLinuxJoystick.h"
#include "platform/joystick/TScriptedJoystick.h"
#include "platform/os/TVirtualClock.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Z falls from 65535 to 0 between 1000 and 3000. Then, by 4000, X rises to 65535 and Y falls to 0,
// and the buttons become 0x9 there. Button masks may be hexadecimal and a # starts a comment.
const char* kFlight = "# time X Y Z R buttons\n"
                      "1000  32767 32767 65535 32767 0\n"
                      "3000  32767 32767 0     32767 0x0   # throttle opens over 2 s\n"
                      "4000  65535 0     0     32767 0x9\n";

// Writes text into the scratch folder and returns the full path, which Open later takes as the
// JOY1 value.
std::string WriteFile(const PxTestFolder& folder, const std::string& name, const char* text) {
    const std::string path = folder.File(name);
    PxTestFolder::Write(path, text);
    return path;
}

} // namespace

TEST(TScriptedJoystick, AxesAreInterpolatedAndButtonsSteppedOnTheClock) {
    TVirtualClock clock(777);
    // Script times count from the clock reading when the stick is made, 777 here, so each sample
    // sets the clock to 777 + at.
    TScriptedJoystick stick(TJoystickTimeline::Parse(kFlight, "flight"), clock);
    struct Sample {
        std::int64_t at;
        TJoystickState state;
    } samples[] = {
        {0, {32767, 32767, 65535, 32767, 0}},    // before the first row: the first row
        {1000, {32767, 32767, 65535, 32767, 0}}, //
        {2000, {32767, 32767, 32768, 32767, 0}}, // half way: 65535 / 2 rounded
        {2999, {32767, 32767, 33, 32767, 0}},    //
        {3500, {49151, 16384, 0, 32767, 0}},     // buttons hold until the next row
        {4000, {65535, 0, 0, 32767, 9}},         //
        {90000, {65535, 0, 0, 32767, 9}},        // after the last row: the last row
    };
    // At 2999 Z is 65535 x 1/2000, about 32.8, rounded to 33. At 3500 X is 32767 + 32768 / 2 =
    // 49151 and Y is 32767 / 2 rounded to 16384.
    for (const Sample& s : samples) {
        clock.Advance(777 + s.at - clock.Milliseconds());
        TJoystickState state;
        ASSERT_EQ(stick.Read(state), TJoystickResult::Ok);
        EXPECT_EQ(state, s.state) << "at " << s.at << ": X " << state.X << " Y " << state.Y << " Z "
                                  << state.Z << " buttons " << state.Buttons;
    }
    // An empty place means the script has been played to its end.
    EXPECT_EQ(stick.WhereInScript(), "") << "played to its end";
}

// A cue holds the last position, however long the program takes to get there;
// the rows after it count from the moment it was met.
TEST(TScriptedJoystick, CuesHoldThePositionUntilTheProgramAnswersThem) {
    const char* script = "0     0     0 0 0 0\n"
                         "1000  1000  0 0 0 0\n"
                         "cue panel 10   # the area list\n"
                         "cue near 15\n"
                         "0     1000  0 0 0 1\n"
                         "300   1000  0 0 0 0\n"
                         "500   2000  0 0 0 0\n"
                         "cue end\n";
    TVirtualClock clock(0);
    TScriptedJoystick stick(TJoystickTimeline::Parse(script, "flight"), clock);
    std::vector<std::string> met;
    std::vector<std::string> asked;
    // Records every cue it is asked about and answers yes only for cues listed in met.
    stick.SetCueHandler([&](const std::string& cue) {
        asked.push_back(cue);
        return std::find(met.begin(), met.end(), cue) != met.end();
    });
    auto at = [&](std::int64_t ms) {
        clock.Advance(ms - clock.Milliseconds());
        TJoystickState state;
        EXPECT_EQ(stick.Read(state), TJoystickResult::Ok);
        return state;
    };
    // At 500 X is half way from 0 to 1000.
    EXPECT_EQ(at(500).X, 500u);
    EXPECT_TRUE(asked.empty()) << "a cue is asked only once the rows before it are played";
    EXPECT_EQ(stick.WhereInScript(), "flight: playing its first rows");
    EXPECT_EQ(at(60000).X, 1000u); // held, however long
    EXPECT_EQ(stick.PendingCue(), "panel 10");
    EXPECT_EQ(stick.WhereInScript(), "flight line 3: waiting at cue panel 10")
        << "the comment is no part of it";
    EXPECT_TRUE(asked.empty()) << "a cue is asked once the last row before it has been read";
    EXPECT_EQ(at(60100).X, 1000u);
    EXPECT_EQ(asked.back(), "panel 10");
    met = {"panel 10", "near 15"};
    TJoystickState state = at(61000); // both cues met in one read
    EXPECT_EQ(state.Buttons, 1u);
    EXPECT_EQ(state.X, 1000u);
    EXPECT_EQ(stick.WhereInScript(), "flight line 4: playing the rows after cue near 15");
    EXPECT_EQ(at(61300).Buttons, 0u);
    // 61400 is 400 ms after the cues were met at 61000. That is half way from row 300 (X 1000) to
    // row 500 (X 2000), so X is 1500.
    EXPECT_EQ(at(61400).X, 1500u);
    EXPECT_EQ(at(70000).X, 2000u);
    EXPECT_EQ(stick.PendingCue(), "end");
    EXPECT_EQ(stick.WhereInScript(), "flight line 8: waiting at cue end");
}

// Reads far apart (a busy machine) lose no press: the timeline waits at each
// change of the buttons the reader has not seen, also before a cue.
TEST(TScriptedJoystick, ReadsFarApartSeeEveryPressInOrder) {
    const char* script = "0    0 0 0 0 0\n"
                         "400  0 0 0 0 32\n" // down for 200 ms
                         "600  0 0 0 0 0\n"
                         "1000 0 0 0 0 32\n" // and again
                         "1200 0 0 0 0 0\n"
                         "cue selected 1\n"
                         "0    0 0 0 0 1\n";
    TVirtualClock clock(0);
    TScriptedJoystick stick(TJoystickTimeline::Parse(script, "t"), clock);
    // The handler always answers yes, so only the waits at button changes can hold the timeline.
    stick.SetCueHandler([](const std::string&) { return true; });
    std::vector<std::uint32_t> seen;
    for (std::int64_t at : {0, 5000, 5100, 9000, 9300, 9500, 20000, 20300}) {
        clock.Advance(at - clock.Milliseconds());
        TJoystickState state;
        stick.Read(state);
        seen.push_back(state.Buttons);
    }
    // 5000: the first press (the timeline waits at it), 100 ms into it; 9000:
    // its release, which then lasts its 400 ms (9300); 9500: the second press;
    // 20000: its release, read before the cue is asked; 20300: after the cue.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 32, 32, 0, 0, 32, 0, 1}));
}

// With no handler the cue is never answered, so the first row's state holds even after 100 s.
TEST(TScriptedJoystick, WithoutAHandlerACueHoldsForever) {
    TVirtualClock clock(0);
    TScriptedJoystick stick(TJoystickTimeline::Parse("0 5 5 5 5 2\ncue never\n0 9 9 9 9 0\n", "t"),
                            clock);
    clock.Advance(100000);
    TJoystickState state;
    stick.Read(state);
    EXPECT_EQ(state, (TJoystickState{5, 5, 5, 5, 2}));
}

TEST(TJoystickTimeline, MalformedTimelinesNameTheSourceAndLine) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"0 1 2 3 4\n", "moves.txt line 1: expected time, X, Y, Z, R and buttons, found 5"},
        {"0 1 2 3 4 5 6\n", "moves.txt line 1: expected"},
        {"0 65536 0 0 0 0\n", "moves.txt line 1: X value 65536 is above 65535"},
        {"0 0 -1 0 0 0\n", "moves.txt line 1: \"-1\" is not a Y value"},
        {"0 0 0 0 0 fire\n", "moves.txt line 1: \"fire\" is not a button mask"},
        {"# only comments\n\n", "moves.txt: the joystick timeline has no rows"},
        {"100 0 0 0 0 0\n100 0 0 0 0 1\n", "moves.txt line 2: time 100 does not come after"},
        {"0 0 0 0 0 0\ncue   # nothing\n", "moves.txt line 2: a cue needs a text"},
        {"cue start\n", "moves.txt: the joystick timeline has no rows"},
    };
    for (const Case& c : cases) {
        try {
            TJoystickTimeline::Parse(c.text, "moves.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EJoystickError& e) {
            // rfind at position 0 tests for a prefix, so each message must begin the error text;
            // every one names the source and, where a row is at fault, its line.
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
        }
    }
}

TEST(TJoysticks, ConfigurationPicksTheScriptedJoystickOrReportsWhatIsWrong) {
    const PxTestFolder folder;
    std::string timeline = WriteFile(folder, "joystick-flight.txt", kFlight);
    std::string broken = WriteFile(folder, "joystick-broken.txt", "0 1 2\n");
    auto config = [](const std::string& key, const std::string& value) {
        TMachineConfig c;
        c.Set(key, value);
        return c;
    };
    TVirtualClock clock;

    // Index 0 reads the JOY1 setting, which here names a timeline file.
    auto stick = TJoysticks::Open(0, config("JOY1", timeline), clock);
    ASSERT_NE(stick, nullptr);
    TJoystickState state;
    EXPECT_EQ(stick->Read(state), TJoystickResult::Ok);
    EXPECT_EQ(state.Z, 65535u);
    // The timeline's four axes are X, Y, Z and R.
    EXPECT_EQ(stick->Caps().NumAxes, 4);

    // With no setting for the stick, Open returns null rather than throwing.
    EXPECT_EQ(TJoysticks::Open(7, TMachineConfig{}, clock), nullptr);

    // A missing path is reported with its key and value. An existing file that is not a device is
    // refused. A broken timeline passes on the parser's message, with the file path as the source.
    struct Case {
        std::string value;
        std::string message;
    } cases[] = {
        {"/nonexistent/js0", "JOY1=/nonexistent/js0: no such joystick device or timeline"},
        {"/dev/null", "/dev/null is not a joystick device"},
        {broken, broken + " line 1: expected time"},
    };
    for (const Case& c : cases) {
        try {
            TJoysticks::Open(0, config("JOY1", c.value), clock);
            ADD_FAILURE() << "opened " << c.value;
        } catch (const EJoystickError& e) {
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
        }
    }
}

// The device's signed range maps onto 0 to 65535, and the lowest value -32768 gives 0, the same as
// -32767.
TEST(TLinuxJoystick, DeviceRangeMapsOntoTheFullAxisRange) {
    EXPECT_EQ(TLinuxJoystick::Scale(-32767), 0u);
    EXPECT_EQ(TLinuxJoystick::Scale(-32768), 0u);
    EXPECT_EQ(TLinuxJoystick::Scale(0), 32767u);
    EXPECT_EQ(TLinuxJoystick::Scale(32767), 65535u);
}
