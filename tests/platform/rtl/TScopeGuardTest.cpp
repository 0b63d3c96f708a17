#include "platform/rtl/TScopeGuard.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

int LeaveBy(bool fail, int& cleanups) {
    const TScopeGuard cleanup([&cleanups] { ++cleanups; });
    if (fail)
        throw std::runtime_error("work failed");
    return cleanups;
}

// The clean-up runs once, after the block's last statement, however it is left.
TEST(TScopeGuard, CleansUpOnceAfterTheBlockWhetherItReturnsOrThrows) {
    int cleanups = 0;
    EXPECT_EQ(LeaveBy(false, cleanups), 0) << "not before the block ends";
    EXPECT_EQ(cleanups, 1);
    EXPECT_THROW(LeaveBy(true, cleanups), std::runtime_error);
    EXPECT_EQ(cleanups, 2);
}

} // namespace
