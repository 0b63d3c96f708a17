/*
 * Exercises shared core helpers: locale-dependent number parsing, day-number and angle
 * conversions, the fallbacks of the debug, translate and message hooks, and ReRaise's wrapping of
 * caught exceptions. It also covers the error log shared by threads, exception lines stamped with
 * clock time, and FatalError's sequence of logging, showing, waiting and closing the form. Each
 * test runs on the CoreTest fixture, whose globals and controllable clock the helpers read. Hooks
 * are installed on globals before the call under test, and the log is read back with
 * ErrorLogLines.
 */
#include "CoreFixture.h"
#include "core/Conversions.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "platform/rtl/EConvertError.h"

#include <cmath>
#include <thread>

namespace {

// No state of its own; everything comes from CoreTest.
class UtilitiesTest : public CoreTest {};

// Used only as ReRaise's target, so the test can tell rewrapped errors apart from those passed
// through.
class EUnitError : public Exception {
    using Exception::Exception;
};

TEST_F(UtilitiesTest, NumberTextFollowsTheCommaDecimalFlag) {
    struct TCase {
        bool Comma;
        const char* Text;
        double Value; // NaN: a conversion error
    };
    // With the flag off, only a point separates decimals and a comma is rejected. With it on, a
    // point is still accepted, a second point is rejected and a whole number parses as it is.
    const TCase cases[] = {
        {false, "12.25", 12.25}, {false, "-3.5", -3.5}, {false, "1,5", NAN},
        {true, "12.25", 12.25},  {true, "1.5.2", NAN},  {true, "7", 7},
    };
    for (const TCase& c : cases) {
        // The flag is global, so each case sets it before parsing.
        globals->CommaDecimal = c.Comma;
        if (std::isnan(c.Value))
            EXPECT_THROW(StrToFloatLocal(c.Text), EConvertError) << c.Text;
        else
            EXPECT_DOUBLE_EQ(StrToFloatLocal(c.Text), c.Value) << c.Text;
    }
}

TEST_F(UtilitiesTest, DayNumbersAndAnglesConvert) {
    const double date = EncodeDateTime(2024, 5, 17, 6, 0, 0, 0);
    // A value raised by 693594 comes back down by that amount, while a small value such as 219366
    // passes unchanged in both directions.
    EXPECT_DOUBLE_EQ(DayNumberToDateTime(date + 693594), date);
    EXPECT_DOUBLE_EQ(DayNumberToDateTime(219366), 219366);
    EXPECT_DOUBLE_EQ(DateTimeToDayNumber(date), date + 693594);
    EXPECT_DOUBLE_EQ(DateTimeToDayNumber(219366), 219366);

    int32_t d = 0, m = 0;
    float s = 0;
    // A negative angle gives positive parts: 45.5 degrees is 45 degrees, 30 minutes, 0 seconds.
    DegreesToDMS(d, m, s, -45.5);
    EXPECT_EQ(d, 45);
    EXPECT_EQ(m, 30);
    EXPECT_NEAR(s, 0, 1e-4);
    // 0.3898722 degree is 23.392 minutes, giving 23 minutes and 0.392 × 60 ≈ 23.54 seconds.
    DegreesToDMS(d, m, s, 122.3898722);
    EXPECT_EQ(d, 122);
    EXPECT_EQ(m, 23);
    EXPECT_NEAR(s, 23.54, 1e-2);
}

TEST_F(UtilitiesTest, HooksFallBackWhenUnset) {
    // With no debug hook, messages are only counted and nothing reaches the error log.
    DebugMessage("a");
    DebugMessage("b");
    DebugMessage("c");
    EXPECT_EQ(globals->DebugMessageCount, 3);
    EXPECT_TRUE(ErrorLogLines().empty());

    // Without a translate hook the text comes back as given; with one, the hook's result replaces
    // it, here built from the context number.
    EXPECT_EQ(Translate(0, "No Position"), "No Position");
    globals->TranslateHook = [](int32_t context, const std::string& text, std::string& result) {
        result = std::to_string(context) + ":" + text;
    };
    EXPECT_EQ(Translate(2, "QUIT"), "2:QUIT");

    ShowMessageFmt("ignored %d", 1); // no message window: nothing happens
}

TEST_F(UtilitiesTest, HandlersReRaiseWithThePlaceButLetOperatorMessagesThrough) {
    // Throws the given value, lets ReRaise handle it inside a catch-all, and reports which
    // exception type came out and its message.
    auto rethrowAs = [](auto thrown) {
        try {
            try {
                throw thrown;
            } catch (...) {
                ReRaise<EUnitError>("Warning.FormShow");
            }
        } catch (const EUserMessage& e) {
            return "user:" + e.Message();
        } catch (const EUnitError& e) {
            return "unit:" + e.Message();
        }
        return std::string();
    };
    // An operator message passes through unchanged. Any other exception becomes EUnitError with
    // the place appended after a colon, its message first cut to 200 characters, as the
    // 300-character case shows.
    EXPECT_EQ(rethrowAs(EUserMessage("Pick a line")), "user:Pick a line");
    EXPECT_EQ(rethrowAs(Exception("boom")), "unit:boom:Warning.FormShow");
    EXPECT_EQ(rethrowAs(Exception(std::string(300, 'x'))),
              "unit:" + std::string(200, 'x') + ":Warning.FormShow");
}

TEST_F(UtilitiesTest, TheErrorLogTakesLinesFromManyThreadsAndLosesOnlyWhatItCannotWrite) {
    std::vector<std::thread> writers;
    // Four threads append 50 lines each at the same time; all 200 must arrive, each starting with
    // its writer prefix.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                AppendErrorLog("writer " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (std::thread& w : writers)
        w.join();
    const auto lines = ErrorLogLines();
    ASSERT_EQ(lines.size(), 200u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("writer ", 0), 0u) << line;

    // Appends to a missing folder or an unmapped drive are dropped without an exception, and the
    // count stays 200 once the data root is restored.
    globals->DataRoot = "C:\\missing\\folder";
    AppendErrorLog("lost"); // no folder: silently dropped
    globals->DataRoot = "Q:\\Kestrix";
    AppendErrorLog("lost"); // unmapped drive
    globals->DataRoot = "C:\\Kestrix";
    EXPECT_EQ(ErrorLogLines().size(), 200u);
}

TEST_F(UtilitiesTest, ExceptionLinesCarryTheClockTimeAddressAndCutMessage) {
    // Before a GPS clock is set, the line is stamped from the test clock.
    LogException(reinterpret_cast<const void*>(0x1234), "local time");
    TGPSClock gps;
    globals->GPSClock = &gps;
    // One GPS fix at 03:04:05 plus 950 ms on the clock gives the stamp 03:04:06, so the 0.95 s is
    // rounded rather than dropped.
    gps.AddGPSTimeFix(EncodeDateTime(2023, 1, 2, 3, 4, 5, 0));
    clock.Advance(950);
    LogException(reinterpret_cast<const void*>(0xABCDEF), std::string(250, 'm'));
    const auto lines = ErrorLogLines();
    ASSERT_EQ(lines.size(), 2u);
    // Each line holds the date, the time, the address as eight hex digits, and the message cut to
    // 200 characters.
    EXPECT_EQ(lines[0], "24/05/17 10:00:00 00001234 local time");
    EXPECT_EQ(lines[1], "23/01/02 03:04:06 00ABCDEF " + std::string(200, 'm'));
}

TEST_F(UtilitiesTest, AFatalErrorIsLoggedShownWaitedOutAndClosesTheForm) {
    TGPSClock gps;
    globals->GPSClock = &gps;
    std::string shown;
    globals->ShowMessageHook = [&](std::string_view format, const std::vector<TVarRec>& args) {
        shown = FormatArgs(format, args);
    };
    int64_t closedAt = -1;
    // Records the clock time of the close so that the wait before it can be measured.
    globals->CloseNavigationForm = [&] { closedAt = clock.Milliseconds(); };

    const int64_t start = clock.Milliseconds();
    // FatalError waits on the test clock; this thread waits until one timed waiter is registered,
    // then advances 10000 ms to release it.
    std::thread advancer([this] {
        clock.WaitForTimedWaiters(1);
        clock.Advance(10000);
    });
    FatalError("Fatal Error in system timing loop");
    advancer.join();

    EXPECT_EQ(ErrorLogLines(), std::vector<std::string>{"Fatal Error in system timing loop"});
    EXPECT_EQ(shown, "Fatal Error in system timing loop");
    // The form closes exactly 10000 ms after the call began, after the message was logged and
    // shown.
    EXPECT_EQ(closedAt - start, 10000);
}

// Where no one looks at the screen, a script or a log still learns why the
// program stopped: each line of the text and the cause on standard error, and
// a failure status.
TEST_F(UtilitiesTest, AFatalErrorSaysWhyOnStandardErrorAndEndsWithAFailureStatus) {
    bool closed = false;
    globals->CloseNavigationForm = [&] { closed = true; };
    ::testing::internal::CaptureStderr();
    // The first text holds a CRLF; each of its lines and the cause get their own standard-error
    // line, each with the program name in front.
    FatalError("Fatal Error in system timing loop: Startup timer !!!!\r\nSHUTTING DOWN SYSTEM!!!",
               "Raw Data Failure: Cannot write to d:\\Kestrix\\RAW3\\RawData.db");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "skyrow: Fatal Error in system timing loop: Startup timer !!!!\n"
              "skyrow: SHUTTING DOWN SYSTEM!!!\n"
              "skyrow: Raw Data Failure: Cannot write to d:\\Kestrix\\RAW3\\RawData.db\n");
    // The failure status is set, and the form is still closed.
    EXPECT_EQ(globals->ExitStatus, 1);
    EXPECT_TRUE(closed);
}

} // namespace
