/*
 * Tests TTimer under the virtual clock. Timers fire only when the app processes messages or runs
 * its loop, and each firing is checked against the clock's millisecond value. The tests cover
 * firing on each interval, skipping missed ticks without shifting the phase, restarting on enable
 * or a new interval, not re-entering the handler, deleting the timer from its own handler, routing
 * exceptions to the app's OnException, and Run sleeping on the clock until the next due timer.
 */
#include "AppFixture.h"
#include "platform/app/TTimer.h"

#include <thread>

namespace {

TEST_F(AppTest, TimerFiresEveryIntervalOfVirtualTime) {
    TTimer timer(nullptr);
    std::vector<int64_t> fired;
    timer.SetInterval(100);
    timer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        fired.push_back(clock.Milliseconds());
    };
    // The timer counts from time 0, so the first tick is due at 100.
    app.ProcessMessages();
    clock.Advance(99);
    app.ProcessMessages();
    EXPECT_TRUE(fired.empty());
    for (int i = 0; i < 3; ++i) {
        clock.Advance(i == 0 ? 1 : 100);
        app.ProcessMessages();
    }
    EXPECT_EQ(fired, (std::vector<int64_t>{100, 200, 300}));

    // Missed ticks are not made up, and the rhythm is kept.
    clock.Advance(350);
    app.ProcessMessages();
    clock.Advance(50);
    app.ProcessMessages();
    EXPECT_EQ(fired, (std::vector<int64_t>{100, 200, 300, 650, 700}));

    timer.SetEnabled(false);
    clock.Advance(1000);
    app.ProcessMessages();
    EXPECT_EQ(fired.size(), 5u);

    // Enabling again, or changing the interval, counts from now.
    timer.SetEnabled(true);
    timer.SetInterval(30);
    clock.Advance(30);
    app.ProcessMessages();
    // Re-enabled at 1700 with a 30 ms interval, the next tick is due at 1730.
    EXPECT_EQ(fired.back(), 1730);
}

TEST_F(AppTest, TimerDoesNotReenterItsOwnHandler) {
    TTimer timer(nullptr);
    timer.SetInterval(10);
    int depth = 0, maxDepth = 0, calls = 0;
    timer.OnTimer = [&](TObject*) {
        ++calls;
        maxDepth = std::max(maxDepth, ++depth);
        if (calls == 1) {
            clock.Advance(10);
            // The nested ProcessMessages finds the next tick due, but the handler is still
            // running, so that tick waits for the outer call.
            app.ProcessMessages();
        }
        --depth;
    };
    clock.Advance(10);
    app.ProcessMessages();
    EXPECT_EQ(maxDepth, 1);
    app.ProcessMessages();
    EXPECT_EQ(calls, 2);
}

TEST_F(AppTest, TimerMayBeDestroyedByItsHandlerAndErrorsGoToOnException) {
    auto timer = std::make_unique<TTimer>(nullptr);
    timer->SetInterval(10);
    timer->OnTimer = [&](TObject*) { timer.reset(); };
    TTimer failing(nullptr);
    failing.SetInterval(10);
    failing.OnTimer = [](TObject*) { throw Exception("tick failed"); };
    TObject* failedSender = nullptr;
    // A throwing handler does not escape ProcessMessages. The error goes to OnException with the
    // timer as sender.
    app.OnException = [&](TObject* sender, const Exception& e) {
        EXPECT_EQ(e.Message(), "tick failed");
        failedSender = sender;
    };
    clock.Advance(10);
    app.ProcessMessages();
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(failedSender, &failing);
}

TEST_F(AppTest, RunWaitsOnTheVirtualClockForTheNextTimer) {
    TTimer timer(nullptr);
    timer.SetInterval(250);
    int64_t firedAt = -1;
    timer.OnTimer = [&](TObject*) {
        firedAt = clock.Milliseconds();
        app.Terminate();
    };
    std::thread driver([&] {
        // Advancing before Run is waiting on the clock would leave the timer's start time
        // uncertain.
        clock.WaitForTimedWaiters(1); // the loop is waiting for the timer
        clock.Advance(249);
        clock.Advance(1);
    });
    app.Run();
    driver.join();
    EXPECT_EQ(firedAt, 250);
}

} // namespace
