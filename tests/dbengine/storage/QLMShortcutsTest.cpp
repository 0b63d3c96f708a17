/*
 * Checks the process-wide shortcut switches. They must follow the SKYROW_SHORTCUTS variable of the
 * run. Set turns one switch on or off, and TScope turns them all on or off for a block and puts
 * back the earlier settings when it ends. AskedOff counts a switch's asks only while it is off.
 * ParseOffSwitches turns the variable's value into a mask of switches to turn off, or refuses it.
 * The death tests store Detail::kUnread into Detail::offBits so that the next On call reads the
 * variable again inside the forked child, as a program just started with it would.
 */
#include "dbengine/base/QLMShortcuts.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

namespace {

using QLMShortcuts::TShortcut;

// True only when the variable is set and equal to "off" as strcmp compares it, which is
// case-sensitive; an unset variable gives false.
bool OffByEnvironment() {
    const char* value = std::getenv("SKYROW_SHORTCUTS");
    return value != nullptr && std::strcmp(value, "off") == 0;
}

} // namespace

// The run with the shortcuts off is only worth its time when the engine
// really runs without them: this test runs in both runs.
TEST(QLMShortcuts, FollowTheEnvironmentOfTheRun) {
    // The casts walk every index below Count, so each switch the enum numbers before Count must
    // agree with the run, as AllOn must.
    EXPECT_EQ(QLMShortcuts::AllOn(), !OffByEnvironment());
    for (uint32_t i = 0; i < static_cast<uint32_t>(TShortcut::Count); ++i)
        EXPECT_EQ(QLMShortcuts::On(static_cast<TShortcut>(i)), !OffByEnvironment()) << i;
}

TEST(QLMShortcuts, SwitchOneAtATimeAndAllForAScope) {
    // Everything is on for the test's length; when this scope ends the settings it found come
    // back.
    const QLMShortcuts::TScope outer(true);
    // Set changes a single switch, and one switch off is enough to make AllOn false.
    QLMShortcuts::Set(TShortcut::PageImages, false);
    EXPECT_FALSE(QLMShortcuts::On(TShortcut::PageImages));
    EXPECT_TRUE(QLMShortcuts::On(TShortcut::KeptPages));
    EXPECT_FALSE(QLMShortcuts::AllOn());
    {
        // The inner scope turns every switch off, KeptPages included, which Set never touched.
        const QLMShortcuts::TScope off(false);
        EXPECT_FALSE(QLMShortcuts::On(TShortcut::KeptPages));
        EXPECT_FALSE(QLMShortcuts::On(TShortcut::GroupKeyIndex));
    }
    // Leaving the inner scope restores what held inside the outer one, so PageImages stays off as
    // Set left it.
    EXPECT_TRUE(QLMShortcuts::On(TShortcut::KeptPages)) << "put back as it was";
    EXPECT_FALSE(QLMShortcuts::On(TShortcut::PageImages));
    // Turned back on so that AllOn holds again before the outer scope restores the run's own
    // settings.
    QLMShortcuts::Set(TShortcut::PageImages, true);
    EXPECT_TRUE(QLMShortcuts::AllOn());
}

// A run that turns a switch off shows by the count that it came to the
// switch; asks while it is on cost nothing and count nothing.
TEST(QLMShortcuts, CountTheAsksOfASwitchWhileItIsOff) {
    // The counts before are read with every switch on, so only the asks below can change them.
    const QLMShortcuts::TScope on(true);
    const uint64_t before = QLMShortcuts::AskedOff(TShortcut::SpillRuns);
    const uint64_t otherBefore = QLMShortcuts::AskedOff(TShortcut::KeptPages);
    EXPECT_TRUE(QLMShortcuts::On(TShortcut::SpillRuns));
    // An ask while the switch is on leaves its count as it was.
    EXPECT_EQ(QLMShortcuts::AskedOff(TShortcut::SpillRuns), before);
    QLMShortcuts::Set(TShortcut::SpillRuns, false);
    EXPECT_FALSE(QLMShortcuts::On(TShortcut::SpillRuns));
    EXPECT_FALSE(QLMShortcuts::On(TShortcut::SpillRuns));
    EXPECT_TRUE(QLMShortcuts::On(TShortcut::KeptPages));
    // Two asks while off add exactly two, and the ask of KeptPages, made while it is on, leaves
    // its own count alone.
    EXPECT_EQ(QLMShortcuts::AskedOff(TShortcut::SpillRuns), before + 2);
    EXPECT_EQ(QLMShortcuts::AskedOff(TShortcut::KeptPages), otherBefore) << "its own count only";
}

TEST(QLMShortcuts, TheEnvironmentNamesSwitchesToTurnOff) {
    // Each switch is one bit of a 64-bit mask at its enum position, and `all` has every bit below
    // Count set; with a Count of 3, for example, it would be 0b111.
    const auto bit = [](TShortcut shortcut) { return uint64_t{1} << static_cast<int>(shortcut); };
    const uint64_t all = (uint64_t{1} << static_cast<int>(TShortcut::Count)) - 1;
    // Each pair is an input and the mask expected back; nullopt means the value is refused. Names
    // match whatever their case, and a space may follow the comma, as in "groupkeyindex,
    // IndexPosition".
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"", 0},
        {"off", all},
        {"OFF", all},
        {"GroupKeyIndex", bit(TShortcut::GroupKeyIndex)},
        {"groupkeyindex, IndexPosition",
         bit(TShortcut::GroupKeyIndex) | bit(TShortcut::IndexPosition)},
        {"KeyOrderBuild,TrustedReads",
         bit(TShortcut::KeyOrderBuild) | bit(TShortcut::TrustedReads)},
        // Refused: a name that is none, an empty name, "off" among names.
        {"on", std::nullopt},
        {"GroupKeyIndx", std::nullopt},
        {"GroupKeyIndex,", std::nullopt},
        {",GroupKeyIndex", std::nullopt},
        {"off,GroupKeyIndex", std::nullopt},
    };
    for (const auto& [value, off] : cases)
        EXPECT_EQ(QLMShortcuts::ParseOffSwitches(value), off) << value;
    // Name and FromName must be inverses for every switch.
    for (uint32_t i = 0; i < static_cast<uint32_t>(TShortcut::Count); ++i) {
        const auto shortcut = static_cast<TShortcut>(i);
        EXPECT_EQ(QLMShortcuts::FromName(QLMShortcuts::Name(shortcut)), shortcut) << i;
    }
    EXPECT_EQ(QLMShortcuts::Name(TShortcut::GroupKeyIndex), "GroupKeyIndex");
}

// The variable is read at the first use, as in a program started with it.
TEST(QLMShortcutsDeathTest, AnUnknownSwitchStopsTheProgram) {
    // The block runs in a child process. setenv overwrites any value the run had, and the reset of
    // offBits makes the On call read it; the unknown name must end the child with code 2 and a
    // message naming the variable and its value.
    EXPECT_EXIT(
        {
            setenv("SKYROW_SHORTCUTS", "GroupKeyIndex,NoSuchShortcut", 1);
            QLMShortcuts::Detail::offBits.store(QLMShortcuts::Detail::kUnread);
            QLMShortcuts::On(TShortcut::GroupKeyIndex);
        },
        ::testing::ExitedWithCode(2),
        "SKYROW_SHORTCUTS=GroupKeyIndex,NoSuchShortcut: expected off or shortcut names");
}

TEST(QLMShortcutsDeathTest, NamedSwitchesAreOffFromTheStart) {
    // The child exits with 0 only if both named switches are off and the unnamed IndexPosition is
    // still on; the empty pattern accepts any output.
    EXPECT_EXIT(
        {
            setenv("SKYROW_SHORTCUTS", "HashJoins,GroupKeyIndex", 1);
            QLMShortcuts::Detail::offBits.store(QLMShortcuts::Detail::kUnread);
            const bool asNamed = !QLMShortcuts::On(TShortcut::HashJoins) &&
                                 !QLMShortcuts::On(TShortcut::GroupKeyIndex) &&
                                 QLMShortcuts::On(TShortcut::IndexPosition);
            std::exit(asNamed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
