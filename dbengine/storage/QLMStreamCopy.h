#pragma once

#include <cstdint>

class TQLMStream;

// Copies `count` bytes from the source's position to the destination's
// position in pieces of at most 1 MB; a short read or write raises
// EQLMException with `nativeError`. The caller checks beforehand that the
// source holds that many bytes, so a damaged count never allocates more
// than one piece.
void CopyStreamBytes(TQLMStream& source, TQLMStream& destination, int64_t count,
                     int32_t nativeError);
