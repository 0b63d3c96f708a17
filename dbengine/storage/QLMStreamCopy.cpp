/*
 * Copies a byte count between two streams through one reused buffer, reading then writing each
 * piece so the memory used stays bounded however large the count.
 */
#include "dbengine/storage/QLMStreamCopy.h"

#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMMemoryBlock.h"

#include <algorithm>

void CopyStreamBytes(TQLMStream& source, TQLMStream& destination, int64_t count,
                     int32_t nativeError) {
    if (count <= 0)
        return;
    constexpr int64_t kPiece = int64_t{1} << 20;
    // The buffer is never larger than the copy: 300 bytes allocate 300, not 1 MB.
    TQLMMemoryBlock block(static_cast<int32_t>(std::min(count, kPiece)));
    for (int64_t copied = 0; copied < count;) {
        // The last piece is the remainder: 2.5 MB goes as 1 MB, 1 MB, then 0.5 MB.
        const auto piece = static_cast<int32_t>(std::min<int64_t>(block.Size(), count - copied));
        ReadBufferExact(block.Get(), piece, source, nativeError);
        WriteBufferExact(block.Get(), piece, destination, nativeError);
        copied += piece;
    }
}
