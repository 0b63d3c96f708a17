#pragma once

#include "dbengine/base/QLMThreadSafety.h"

// Holds a lock for a scope, as std::lock_guard does, in a form the
// thread-safety analysis follows.
template <class Lock>
class QLM_SCOPED_CAPABILITY TQLMLockGuard {
public:
    explicit TQLMLockGuard(Lock& lock) QLM_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~TQLMLockGuard() QLM_RELEASE() { lock_.unlock(); }
    TQLMLockGuard(const TQLMLockGuard&) = delete;
    TQLMLockGuard& operator=(const TQLMLockGuard&) = delete;

private:
    Lock& lock_;
};
