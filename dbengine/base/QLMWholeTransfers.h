#pragma once

#include <cstdint>

// Reads and writes at a file offset that go on where the system stops short
// or is interrupted. False when the file ends first or the system refuses;
// errno then says why.
namespace QLMWholeTransfers {
bool WriteAt(int descriptor, const void* bytes, int64_t count, int64_t offset) noexcept;
bool ReadAt(int descriptor, void* bytes, int64_t count, int64_t offset) noexcept;
} // namespace QLMWholeTransfers
