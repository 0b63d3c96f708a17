#pragma once

#include <utility>

// Runs a clean-up when the block is left, by its end, a return or an
// exception: the "finally" of a try block, written once. The clean-up runs from
// the destructor, also while an exception unwinds, so it must not throw; a
// clean-up that can throw keeps its try block.
template <class F>
class TScopeGuard {
public:
    explicit TScopeGuard(F cleanup) : cleanup_(std::move(cleanup)) {}
    ~TScopeGuard() { cleanup_(); }

    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

private:
    F cleanup_;
};
