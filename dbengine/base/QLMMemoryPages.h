#pragma once

#include <cstddef>

namespace QLMMemoryPages {

// Makes the whole pages of `size` bytes at `bytes` present at once, ahead of
// the writes that fill them: taking them one fault at a time costs more than
// writing them, most of all where faults are dear (a virtual machine). A
// kernel that cannot refuses, and the pages then come as they are written.
// Pages already present keep their bytes.
void Populate(void* bytes, size_t size) noexcept;

} // namespace QLMMemoryPages
