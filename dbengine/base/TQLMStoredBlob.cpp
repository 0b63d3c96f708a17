/*
 * Gives back a BLOB value from its stored form. It wraps Bytes in a span stream and reads the full
 * uncompressed size through a compressed BLOB stream built from the column's settings.
 */
#include "dbengine/base/TQLMStoredBlob.h"

#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMCompressedBLOBStream.h"
#include "dbengine/base/TQLMSpanStream.h"

#include <algorithm>

std::string TQLMStoredBlob::Value(TQLMCompressedBLOBDescriptor settings) const {
    // The settings keep their block size and compression. This value's own counts replace theirs,
    // and reading starts at the first stored byte.
    settings.BlockCount = BlockCount;
    settings.UncompressedSize = UncompressedSize;
    settings.StartPosition = 0;
    TQLMSpanStream stored(Bytes);
    TQLMCompressedBLOBStream value(stored, settings, false, false);
    // A negative size reads as an empty value.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(UncompressedSize, 0)), '\0');
    if (!bytes.empty())
        ReadBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), value, 10142);
    return bytes;
}
