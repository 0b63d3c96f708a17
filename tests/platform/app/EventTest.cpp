/*
 * Tests TEvent and TCriticalSection against the fixture's virtual clock, so time-outs are reached
 * by advancing `clock` rather than by real waiting. Threads that must block are started first. The
 * main thread then either advances time or signals the event, and checks what each waiter got
 * back. As these tests use it, the first TEvent argument selects manual reset and the second the
 * initial signalled state.
 */
#include "AppFixture.h"
#include "platform/app/TCriticalSection.h"
#include "platform/app/TEvent.h"

#include <atomic>
#include <thread>

namespace {

TEST_F(AppTest, EventWaitTimesOutAtTheRightVirtualTimeWithoutSleeping) {
    TEvent event(true, false);
    std::atomic<bool> returned{false};
    TWaitResult result = wrError;
    int64_t wokeAt = -1;
    std::thread waiter([&] {
        result = event.WaitFor(500);
        wokeAt = clock.Milliseconds();
        returned = true;
    });
    // Advancing before the waiter is parked in its timed wait would let it take its 500 ms
    // deadline from a later time, so the main thread first waits until one timed waiter exists.
    clock.WaitForTimedWaiters(1);
    // At 499 ms the deadline has not passed, so the waiter must still be blocked.
    clock.Advance(499);
    EXPECT_FALSE(returned.load());
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result, wrTimeout);
    EXPECT_EQ(wokeAt, 500);
}

TEST_F(AppTest, SetEventReleasesAWaiterBeforeItsTimeOut) {
    TEvent event(false, false);
    TWaitResult result = wrError;
    std::thread waiter([&] { result = event.WaitFor(500); });
    clock.WaitForTimedWaiters(1);
    event.SetEvent();
    waiter.join();
    EXPECT_EQ(result, wrSignaled);
    // The clock never moved, so the waiter was released by SetEvent and not by its time-out.
    EXPECT_EQ(clock.Milliseconds(), 0);
}

TEST_F(AppTest, AutoAndManualResetEvents) {
    TEvent autoReset(false, true);
    // Created signalled, the auto-reset event lets the first zero-time wait through and clears
    // itself, so the second wait times out.
    EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
    EXPECT_EQ(autoReset.WaitFor(0), wrTimeout);

    TEvent manual(true, false);
    EXPECT_EQ(manual.WaitFor(0), wrTimeout);
    manual.SetEvent();
    // A manual-reset event stays signalled across waits until ResetEvent.
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(0), wrTimeout);

    // A manual-reset event releases every waiter; an auto-reset one, one per SetEvent.
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (manual.WaitFor(INFINITE) == wrSignaled) {
                ++released;
            }
        });
    }
    manual.SetEvent();
    for (auto& w : waiters) {
        w.join();
    }
    EXPECT_EQ(released.load(), 3);

    waiters.clear();
    released = 0;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (autoReset.WaitFor(INFINITE) == wrSignaled) {
                ++released;
            }
        });
    }
    for (int i = 1; i <= 3; ++i) {
        autoReset.SetEvent();
        // Waiting until exactly i waiters are out before probing keeps the probe below from racing
        // a waiter for the same signal.
        while (released.load() < i) {
            std::this_thread::yield();
        }
        EXPECT_EQ(autoReset.WaitFor(0), wrTimeout); // the one signal was taken
    }
    for (auto& w : waiters) {
        w.join();
    }
    EXPECT_EQ(released.load(), 3);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
    TCriticalSection section;
    section.Enter();
    section.Enter();
    std::atomic<bool> otherGotIt{true};
    // The lock is held twice by this thread, so another thread's TryEnter fails even after one
    // Leave.
    std::thread([&] { otherGotIt = section.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt.load());
    section.Leave();
    std::thread([&] { otherGotIt = section.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt.load());
    section.Leave();
    std::thread([&] {
        otherGotIt = section.TryEnter();
        section.Leave();
    }).join();
    EXPECT_TRUE(otherGotIt.load());

    long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // `total` is a plain long, so 4 threads of 20000 unguarded increments could lose
                // updates. The guard makes the sum exactly 80000.
                TCriticalSection::Guard hold(section);
                ++total;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(total, 80000);
}

} // namespace
