#pragma once

#include "platform/rtl/TScopeGuard.h"

class TTable;

// Closes the table and drops what the close throws: a clean-up that runs
// when a block is left must not throw, and an error already on its way is
// the one to report.
void CloseQuietly(TTable& table) noexcept;

// Closes the table quietly when the caller's block is left, by its end, a
// return or an error: `const auto closing = CloseOnExit(table);`.
[[nodiscard]] inline auto CloseOnExit(TTable& table) {
    return TScopeGuard([&table] { CloseQuietly(table); });
}
