#pragma once

#include <atomic>

// A way to stop a long statement from outside, as a user's Ctrl-C stops a
// tool. While a TQLMInterrupt lives, the row loops of the statements run on
// its thread (each row an operator of a SELECT steps to, each row a sort or
// an index build takes) look at its flag; once the flag is set, the
// statement ends there with 11642 "Statement interrupted", as after any
// other error in it: its temporary tables go, and what it changed stays or
// goes as after such an error. A signal handler may set the flag.
//
// Only the thread that made it is watched; a second one made on the thread
// replaces the first until it goes.
class TQLMInterrupt {
public:
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");

    explicit TQLMInterrupt(const std::atomic<bool>& flag) noexcept;
    ~TQLMInterrupt();
    TQLMInterrupt(const TQLMInterrupt&) = delete;
    TQLMInterrupt& operator=(const TQLMInterrupt&) = delete;

    // Raises 11642 when the flag of the one living on this thread is set.
    static void Check() {
        if (flag_ != nullptr && flag_->load(std::memory_order_relaxed))
            Raise();
    }

private:
    [[noreturn]] static void Raise();

    static thread_local const std::atomic<bool>* flag_;
    const std::atomic<bool>* outer_;
};
