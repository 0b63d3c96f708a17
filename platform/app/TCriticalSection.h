#pragma once

#include "platform/rtl/TObject.h"

#include <mutex>

// A re-entrant lock: the thread holding it may enter again; it is free once every
// Enter has been matched by a Leave.
class TCriticalSection : public TObject {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    bool TryEnter() { return mutex_.try_lock(); }

    // Holds the section for the guard's scope:  TCriticalSection::Guard hold(section);
    class Guard {
    public:
        explicit Guard(TCriticalSection& section) : section_(section) { section_.Enter(); }
        ~Guard() { section_.Leave(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        TCriticalSection& section_;
    };

private:
    std::recursive_mutex mutex_;
};
