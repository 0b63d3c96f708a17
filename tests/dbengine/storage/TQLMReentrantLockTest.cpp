#include "dbengine/storage/TQLMReentrantLock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

// The holder takes the lock again at will; another thread gets it only once
// every nested hold ended, and then holds it alone.
TEST(TQLMReentrantLock, NestsForItsHolderAndExcludesOthers) {
    TQLMReentrantLock lock;
    std::atomic<bool> taken{false};
    lock.lock();
    lock.lock();
    std::thread other([&] {
        std::lock_guard<TQLMReentrantLock> guard(lock);
        taken = true;
    });
    lock.unlock();
    std::this_thread::yield();
    EXPECT_FALSE(taken) << "taken while the first hold lasted";
    lock.unlock();
    other.join();
    EXPECT_TRUE(taken);

    // Many threads counting under the lock, each nesting it once.
    int64_t count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<TQLMReentrantLock> outer(lock);
                std::lock_guard<TQLMReentrantLock> inner(lock);
                ++count;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(count, 80000);
}
