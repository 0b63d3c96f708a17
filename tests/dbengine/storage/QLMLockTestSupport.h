#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// Whether a second thread took `lock` while this thread still held it:
// the other thread is given time to go to sleep on it, then `release` lets
// go of every hold this thread has and the other thread is waited for.
template <class Lock, class Release>
bool TakenBeforeRelease(Lock& lock, Release release) {
    std::atomic<bool> taken{false};
    std::atomic<bool> early{false};
    std::thread other([&] {
        lock.lock();
        taken = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    early = taken.load();
    release();
    other.join();
    return early || !taken;
}

// Four threads counting 20,000 times each under `lock`, every hold taken
// `depth` times over; `inHold(i)` runs inside the i-th hold. Returns the
// count, which a lock that excludes loses nothing of.
template <class Lock, class InHold>
int64_t CountUnder(Lock& lock, int depth, InHold inHold) {
    int64_t count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                for (int d = 0; d < depth; ++d)
                    lock.lock();
                ++count;
                inHold(i);
                for (int d = 0; d < depth; ++d)
                    lock.unlock();
            }
        });
    for (auto& thread : threads)
        thread.join();
    return count;
}
