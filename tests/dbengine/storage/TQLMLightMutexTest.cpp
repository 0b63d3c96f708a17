#include "dbengine/storage/TQLMLightMutex.h"

// These tests drive the lock by hand (nested holds, a release in another
// function, holds counted in loops): what the thread-safety analysis exists
// to reject, so it is off here.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

#include "tests/dbengine/storage/QLMLockTestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

// A thread that finds the mutex taken waits (asleep) until the holder lets
// go and is woken then; many threads counting under it lose no count.
TEST(TQLMLightMutex, ExcludesOthersAndWakesThem) {
    TQLMLightMutex mutex;
    mutex.lock();
    EXPECT_FALSE(mutex.try_lock());
    EXPECT_FALSE(TakenBeforeRelease(mutex, [&] { mutex.unlock(); }))
        << "taken while the first hold lasted, or never";

    EXPECT_EQ(CountUnder(mutex, 1,
                         [](int i) {
                             // Now and then a hold long enough for others to sleep.
                             if (i % 5000 == 0)
                                 std::this_thread::sleep_for(std::chrono::microseconds(200));
                         }),
              80000);
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}
