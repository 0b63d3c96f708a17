#include "cockpit/TFilePipe.h"
#include "cockpit/TTerminationThread.h"
#include "platform/app/TApplication.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/os/TVirtualClock.h"
#include "tests/platform/os/Eventually.h"
#include "tests/platform/os/TChildTempInside.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// A sandbox machine with drive D:, a virtual clock and an application object
// whose main thread is the test's.
class SimulatorThreads : public ::testing::Test {
protected:
    SimulatorThreads() : previousApp(Application), previousClock(TClock::SetCurrent(&clock)) {
        Application = &app;
    }
    ~SimulatorThreads() override {
        Application = previousApp;
        TClock::SetCurrent(previousClock);
    }

    TSandboxMachine sandbox{"CD"};
    TVirtualClock clock{1000};
    TApplication app;

private:
    TApplication* previousApp;
    TClock* previousClock;
};

class ReplayPipe : public SimulatorThreads {
protected:
    // Moves time on by one period once the pipe waits, and serves the main
    // thread's side until `done`.
    void Step(const std::function<bool()>& done) {
        clock.WaitForTimedWaiters(1);
        clock.Advance(TFilePipe::PeriodMs);
        app.ServeSynchronizeUntil(done);
    }
};

} // namespace

TEST_F(ReplayPipe, LinesComeInALoopWithTheirLineEnds) {
    struct TCase {
        const char* name;
        const char* text;
        const char* expected; // five lines
    };
    const TCase cases[] = {
        {"no final line end", "#A1\r\n#B2", "#A1\r\n#B2\r\n#A1\r\n#B2\r\n#A1\r\n"},
        {"final line end", "#A1\r\n#B2\r\n", "#A1\r\n#B2\r\n#A1\r\n#B2\r\n#A1\r\n"},
        {"line feeds only", "#A1\n\n#B2\n", "#A1\r\n\r\n#B2\r\n#A1\r\n\r\n"},
        {"carriage returns only", "#A1\r#B2", "#A1\r\n#B2\r\n#A1\r\n#B2\r\n#A1\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.MakeFile("D/replay/swath.asc", c.text);
        TFilePipe pipe("D:\\replay\\swath.asc");
        for (int line = 0; line < 5; ++line)
            pipe.ReadLine();
        EXPECT_EQ(pipe.OutputBuffer, c.expected);
    }
}

TEST_F(ReplayPipe, AFullBufferDropsLinesInsteadOfGrowing) {
    const std::string line(100, 'x');
    sandbox.MakeFile("D/replay/swath.asc", line + "\r\n");
    TFilePipe pipe("D:\\replay\\swath.asc");
    for (int i = 0; i < 30; ++i)
        pipe.ReadLine();
    EXPECT_EQ(pipe.OutputBuffer.size(), 20 * 102u); // a 21st line would pass 2048
    pipe.OutputBuffer.erase(0, 102);
    pipe.ReadLine();
    EXPECT_EQ(pipe.OutputBuffer.size(), 20 * 102u);

    EXPECT_THROW(TFilePipe("D:\\replay\\missing.asc"), Exception);
}

TEST_F(ReplayPipe, TheThreadReadsALineEverySixteenMillisecondsInTheMainThread) {
    sandbox.MakeFile("D/replay/swath.asc", "#first line\r\n#second line\r\n#third line\r\n");
    auto* pipe = TThread::CreateFreeOnTerminate<TFilePipe>("D:\\replay\\swath.asc");
    bool ended = false;
    std::string last; // the buffer as the pipe ends, before it frees itself
    pipe->OnTerminate = [&](TObject*) {
        last = pipe->OutputBuffer;
        ended = true;
    };
    const std::string& buffer = pipe->OutputBuffer; // read in this (the main) thread only
    pipe->Resume();
    Step([&] { return buffer == "#first line\r\n"; });
    Step([&] { return buffer == "#first line\r\n#second line\r\n"; });

    // Replay off and on again: the same pipe goes on where it was.
    clock.WaitForTimedWaiters(1);
    pipe->Suspend();
    clock.Advance(100); // its wait ends, but a suspended pipe reads nothing
    EXPECT_FALSE(app.CheckSynchronize());
    EXPECT_EQ(buffer, "#first line\r\n#second line\r\n");
    pipe->Resume();
    app.ServeSynchronizeUntil([&] { return buffer.ends_with("#third line\r\n"); });

    // A stop ends the pipe even while it is suspended; it frees itself.
    clock.WaitForTimedWaiters(1);
    pipe->Suspend();
    pipe->Stop();
    app.ServeSynchronizeUntil([&] { return ended; });
    EXPECT_EQ(last, "#first line\r\n#second line\r\n#third line\r\n");
}

TEST_F(ReplayPipe, AFailingReadIsHandedToTheErrorHandler) {
    sandbox.MakeFile("D/replay/swath.asc", "#only line\r\n");
    auto* pipe = TThread::CreateFreeOnTerminate<TFilePipe>("D:\\replay\\swath.asc");
    std::remove(sandbox.Native("D/replay/swath.asc").c_str()); // the replay cannot start again
    bool ended = false;
    std::string error;
    int errors = 0;
    pipe->OnTerminate = [&](TObject*) { ended = true; };
    pipe->OnError = [&](TObject* sender, const Exception& e) {
        EXPECT_EQ(sender, nullptr);
        error = e.Message();
        ++errors;
    };
    const std::string& buffer = pipe->OutputBuffer;
    pipe->Resume();
    Step([&] { return buffer == "#only line\r\n"; });
    Step([&] { return errors == 1; });
    EXPECT_NE(error.find("swath.asc"), std::string::npos) << error;
    EXPECT_EQ(pipe->LastError(), error);
    // It goes on trying (and failing) until stopped.
    Step([&] { return errors == 2; });
    pipe->Stop();
    app.ServeSynchronizeUntil([&] { return ended; });
}

// ---------------------------------------------------------------- watchdog

TEST_F(SimulatorThreads, AKickedWatchdogKeepsTheProgramAlive) {
    TTerminationThread watchdog;
    EXPECT_EQ(watchdog.TimeOut(), TTerminationThread::DefaultTimeOut);
    EXPECT_TRUE(watchdog.KicksEnabled);
    std::atomic<bool> timedOut{false};
    watchdog.OnTimeOut = [&](TObject*) { timedOut = true; };
    watchdog.SetTimeout(1000);
    watchdog.Start();
    // The kick of SetTimeout, then one kick each 900 ms for ten seconds.
    for (int kick = 1; kick <= 12; ++kick) {
        ASSERT_TRUE(Eventually([&] { return watchdog.KickCount() == kick; }));
        clock.WaitForTimedWaiters(1);
        clock.Advance(900);
        watchdog.Kick();
    }
    clock.WaitForTimedWaiters(1);
    watchdog.Stop();
    watchdog.WaitFor();
    EXPECT_FALSE(timedOut);
}

TEST_F(SimulatorThreads, AMissedKickEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TChildTempInside childTemp(sandbox);
    EXPECT_EXIT(
        {
            TTerminationThread watchdog;
            watchdog.OnTimeOut = [](TObject*) { std::fputs("time-out event\n", stderr); };
            watchdog.Start();
            clock.WaitForTimedWaiters(1);
            clock.Advance(TTerminationThread::DefaultTimeOut);
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        },
        ::testing::ExitedWithCode(TTerminationThread::HaltExitCode),
        "time-out event[^W]*Watchdog: no kick within 30000 ms");
}

TEST_F(SimulatorThreads, AWatchdogThatNeverRanIsFreedQuietly) {
    // As the simulator window keeps it: made, kicked, never started.
    TTerminationThread watchdog;
    watchdog.OnTimeOut = [](TObject*) { FAIL() << "no time-out for a watchdog never started"; };
    watchdog.SetTimeout(30000);
    watchdog.Kick();
    clock.Advance(60000);
}
