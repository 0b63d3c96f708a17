// For tests that show a speed shortcut taken (copies served, reads or lock
// calls saved): in the run with the shortcuts off (SKYROW_SHORTCUTS=off) they
// have nothing to show, and skip themselves with the reason.
#pragma once

#include "dbengine/base/QLMShortcuts.h"

#include <gtest/gtest.h>

#define SKIP_WITHOUT_SHORTCUTS()                                                                   \
    if (!QLMShortcuts::AllOn())                                                                    \
    GTEST_SKIP() << "shows a speed shortcut taken; this run has the shortcuts off"
