#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 by carry-less multiplication, folding 64 bytes a step, for the long
// runs a commit's journal is made of. The register is CalcCrc32's (no
// inversions); it returns what a byte at a time would, or false when the
// processor has no carry-less multiply or the run is shorter than 64 bytes.
// Otherwise it consumes the run's whole 16-byte blocks and leaves the rest
// (`done` bytes consumed) to the caller.
bool FoldCrc32(std::uint32_t& crc, const void* data, std::size_t size, std::size_t& done);
