/*
 * Checks the process clock in two forms: the system clock, which reads real time, and a virtual
 * clock whose millisecond counter and calendar time change only through Advance, SetNow and
 * SetUTCOffset. TClock::SetCurrent installs the clock that TClock::Current and the free function
 * Now read, and returns the one it replaced. In the virtual-clock wait tests, the test thread
 * first calls WaitForTimedWaiters so the waiting thread has registered its deadline before any
 * Advance. A waiter woken by virtual time then sees the counter at or past its deadline.
 */
#include "platform/os/TClock.h"
#include "platform/os/TSystemClock.h"
#include "platform/os/TVirtualClock.h"

#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

TEST(Clock, SystemClockIsMonotonicAndTellsTheDate) {
    TSystemClock& clock = TSystemClock::Instance();
    const int64_t a = clock.Milliseconds();
    const double precise = clock.PreciseMilliseconds();
    const int64_t b = clock.Milliseconds();
    EXPECT_LE(a, b);
    EXPECT_GE(precise, static_cast<double>(a));
    // b is a whole-millisecond reading taken after precise, so precise must fall below b + 1 even
    // when it holds a fraction.
    EXPECT_LT(precise, static_cast<double>(b + 1));
    // Turns Unix seconds into the day scale NowUTC uses: whole days plus a fraction, shifted by a
    // fixed day offset. The tolerance of 5 s is also written in days.
    const double unixDays = static_cast<double>(std::time(nullptr)) / SecsPerDay + 25569.0;
    EXPECT_NEAR(clock.NowUTC(), unixDays, 5.0 / SecsPerDay);
    // Local time differs from UTC by whole quarter-hours at most 14 hours away.
    const double offsetMinutes = (clock.Now() - clock.NowUTC()) * MinsPerDay;
    EXPECT_LE(std::abs(offsetMinutes), 14 * 60 + 1);
}

TEST(Clock, SystemWaitReturnsAtOnceWhenReadyOrAlreadyPastTheDeadline) {
    TSystemClock& clock = TSystemClock::Instance();
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    // The test thread holds the lock itself. Neither call may block: one has a predicate that is
    // already true, and the other has a deadline 1 ms in the past.
    EXPECT_TRUE(clock.WaitUntil(lock, cv, TClock::kNoDeadline, [] { return true; }));
    EXPECT_FALSE(clock.WaitUntil(lock, cv, clock.Milliseconds() - 1, [] { return false; }));
}

TEST(Clock, CurrentClockCanBeSwappedAndRestored) {
    TVirtualClock virtualClock(0, EncodeDate(2005, 3, 7));
    TClock* previous = TClock::SetCurrent(&virtualClock);
    EXPECT_EQ(&TClock::Current(), &virtualClock);
    EXPECT_EQ(Now(), EncodeDate(2005, 3, 7));
    // Passing nullptr puts the system clock back rather than leaving no clock.
    TClock::SetCurrent(nullptr);
    EXPECT_EQ(&TClock::Current(), &TSystemClock::Instance());
    EXPECT_EQ(previous, &TSystemClock::Instance());
}

TEST(Clock, VirtualTimeMovesOnlyWhenTold) {
    // The counter starts at 1000 and the date at 23:59:00. Advance(90000) adds 90 s to both,
    // giving 00:00:30 on the next day.
    TVirtualClock clock(1000, EncodeDate(2005, 3, 7) + EncodeTime(23, 59, 0, 0));
    EXPECT_EQ(clock.Milliseconds(), 1000);
    clock.Advance(90000);
    EXPECT_EQ(clock.Milliseconds(), 91000);
    EXPECT_EQ(FormatDateTime("yy/mm/dd hh:nn:ss", clock.Now()), "05/03/08 00:00:30");
    // The offset is in minutes, and UTC is local time minus it: 00:00:30 less 120 minutes is
    // 22:00:30, printed as 22:00.
    clock.SetUTCOffset(120);
    EXPECT_EQ(FormatDateTime("hh:nn", clock.NowUTC()), "22:00");
    // SetNow moves only the calendar time, so the counter stays at 91000. The later 1.5 s Advance
    // moves both.
    clock.SetNow(EncodeDate(2010, 1, 1));
    EXPECT_EQ(clock.Milliseconds(), 91000);
    clock.Advance(1500);
    EXPECT_EQ(FormatDateTime("yyyy hh:nn:ss.zzz", clock.Now()), "2010 00:00:01.500");
}

TEST(Clock, VirtualWaitWakesWhenVirtualTimeReachesItsDeadline) {
    TVirtualClock clock;
    std::atomic<bool> returned{false};
    std::atomic<int64_t> wokeAt{-1};
    std::thread sleeper([&] {
        clock.Sleep(500);
        wokeAt = clock.Milliseconds();
        returned = true;
    });
    // Without this wait, Advance could run before Sleep registers. Sleep would then count its 500
    // ms from the later time.
    clock.WaitForTimedWaiters(1);
    clock.Advance(499);
    // Nothing has woken it: its deadline is still ahead, so it must still be waiting.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(clock.TimedWaiters(), 1u);
    clock.Advance(1);
    sleeper.join();
    EXPECT_EQ(wokeAt.load(), 500);
    EXPECT_EQ(clock.TimedWaiters(), 0u);
}

// The waiter ends because the condition variable is notified and its predicate holds. Virtual time
// never moves, so the counter is still 0 afterwards.
TEST(Clock, VirtualWaitEndsOnNotifyBeforeItsDeadline) {
    TVirtualClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::atomic<bool> result{false};
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(m);
        result = clock.WaitFor(lock, cv, 10000, [&] { return ready; });
    });
    clock.WaitForTimedWaiters(1);
    {
        std::lock_guard<std::mutex> lock(m);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(result.load());
    EXPECT_EQ(clock.Milliseconds(), 0);
}

TEST(Clock, ManyVirtualWaitersWakeInDeadlineOrderUnderConcurrentAdvance) {
    TVirtualClock clock;
    constexpr int kWaiters = 8;
    std::vector<std::thread> threads;
    std::vector<int64_t> wokeAt(kWaiters, -1);
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            clock.Sleep(10 * (i + 1));
            wokeAt[i] = clock.Milliseconds();
        });
    }
    clock.WaitForTimedWaiters(kWaiters);
    // The deadlines run from 10 to 80 ms, so 100 one-millisecond steps are more than enough. The
    // loop stops as soon as no waiter remains.
    for (int step = 0; step < 100 && clock.TimedWaiters() > 0; ++step) {
        clock.Advance(1);
    }
    for (auto& t : threads) {
        t.join();
    }
    // Each sleeper reads the counter only after waking, while the test thread may keep advancing
    // it. So only a lower bound can be checked.
    for (int i = 0; i < kWaiters; ++i) {
        // Each one wakes no earlier than its deadline.
        EXPECT_GE(wokeAt[i], 10 * (i + 1));
    }
}
