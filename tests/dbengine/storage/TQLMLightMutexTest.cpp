#include "dbengine/storage/TQLMLightMutex.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

// A thread that finds the mutex taken waits (asleep) until the holder lets
// go and is woken then; many threads counting under it lose no count.
TEST(TQLMLightMutex, ExcludesOthersAndWakesThem) {
    TQLMLightMutex mutex;
    std::atomic<bool> taken{false};
    mutex.lock();
    EXPECT_FALSE(mutex.try_lock());
    std::thread other([&] {
        std::lock_guard<TQLMLightMutex> guard(mutex);
        taken = true;
    });
    // Long enough for the other thread to go to sleep on the mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "taken while the first hold lasted";
    mutex.unlock();
    other.join();
    EXPECT_TRUE(taken);

    int64_t count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<TQLMLightMutex> guard(mutex);
                ++count;
                // Now and then a hold long enough for others to sleep.
                if (i % 5000 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(count, 80000);
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}
