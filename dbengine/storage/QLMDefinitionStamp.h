// Stamps that tell a copy of a table's definition list whether the list may
// have changed since the copy was taken.
#pragma once

#include <cstdint>

// A new stamp, unequal to every one handed out before in this process: a
// list made anew (another table object, perhaps at the same address) never
// repeats an old list's stamp.
uint64_t NextDefinitionStamp() noexcept;
