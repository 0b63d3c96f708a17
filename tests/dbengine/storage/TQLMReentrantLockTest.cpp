#include "dbengine/storage/TQLMReentrantLock.h"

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
