#include "dbengine/base/QLMShortcuts.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using QLMShortcuts::TShortcut;

bool OffByEnvironment() {
    const char* value = std::getenv("SKYROW_SHORTCUTS");
    return value != nullptr && std::strcmp(value, "off") == 0;
}

} // namespace

// The run with the shortcuts off is only worth its time when the engine
// really runs without them: this test runs in both runs.
TEST(QLMShortcuts, FollowTheEnvironmentOfTheRun) {
    EXPECT_EQ(QLMShortcuts::AllOn(), !OffByEnvironment());
    for (uint32_t i = 0; i < static_cast<uint32_t>(TShortcut::Count); ++i)
        EXPECT_EQ(QLMShortcuts::On(static_cast<TShortcut>(i)), !OffByEnvironment()) << i;
}

TEST(QLMShortcuts, SwitchOneAtATimeAndAllForAScope) {
    const QLMShortcuts::TScope outer(true);
    QLMShortcuts::Set(TShortcut::PageImages, false);
    EXPECT_FALSE(QLMShortcuts::On(TShortcut::PageImages));
    EXPECT_TRUE(QLMShortcuts::On(TShortcut::KeptPages));
    EXPECT_FALSE(QLMShortcuts::AllOn());
    {
        const QLMShortcuts::TScope off(false);
        EXPECT_FALSE(QLMShortcuts::On(TShortcut::KeptPages));
        EXPECT_FALSE(QLMShortcuts::On(TShortcut::GroupKeyIndex));
    }
    EXPECT_TRUE(QLMShortcuts::On(TShortcut::KeptPages)) << "put back as it was";
    EXPECT_FALSE(QLMShortcuts::On(TShortcut::PageImages));
    QLMShortcuts::Set(TShortcut::PageImages, true);
    EXPECT_TRUE(QLMShortcuts::AllOn());
}
