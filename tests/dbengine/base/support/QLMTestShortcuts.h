// For tests that show a speed shortcut taken (copies served, reads or lock
// calls saved): in the run with the shortcuts off (SKYROW_SHORTCUTS=off) they
// have nothing to show, and skip themselves with the reason.
#pragma once

#include "dbengine/base/QLMShortcuts.h"

#include <gtest/gtest.h>

#define SKIP_WITHOUT_SHORTCUTS()                                                                   \
    if (!QLMShortcuts::AllOn())                                                                    \
    GTEST_SKIP() << "shows a speed shortcut taken; this run has the shortcuts off"

// The shortcut is off within the scope, as it was afterwards.
class TShortcutOff {
public:
    explicit TShortcutOff(QLMShortcuts::TShortcut shortcut)
        : shortcut_(shortcut), was_(QLMShortcuts::On(shortcut)) {
        QLMShortcuts::Set(shortcut, false);
    }
    ~TShortcutOff() { QLMShortcuts::Set(shortcut_, was_); }
    TShortcutOff(const TShortcutOff&) = delete;
    TShortcutOff& operator=(const TShortcutOff&) = delete;

private:
    QLMShortcuts::TShortcut shortcut_;
    bool was_;
};
