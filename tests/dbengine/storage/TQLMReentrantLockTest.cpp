#include "dbengine/storage/TQLMReentrantLock.h"

// These tests drive the lock by hand (nested holds, a release in another
// function, holds counted in loops): what the thread-safety analysis exists
// to reject, so it is off here.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

#include "tests/dbengine/storage/QLMLockTestSupport.h"

#include <gtest/gtest.h>

// The holder takes the lock again at will; another thread gets it only once
// every nested hold ended, and then holds it alone.
TEST(TQLMReentrantLock, NestsForItsHolderAndExcludesOthers) {
    TQLMReentrantLock lock;
    lock.lock();
    lock.lock();
    lock.unlock(); // the nested hold ended: the lock is still this thread's
    EXPECT_FALSE(TakenBeforeRelease(lock, [&] { lock.unlock(); }))
        << "taken while the first hold lasted, or never";

    // Many threads counting under the lock, each nesting it once.
    EXPECT_EQ(CountUnder(lock, 2, [](int) {}), 80000);
}
