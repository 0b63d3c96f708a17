#pragma once

#include "dbengine/base/TQLMCompressedBLOBDescriptor.h"

#include <cstdint>
#include <string>

// A BLOB value as a table stores it: the bytes of its stream as stored
// (compressed, where its column compresses) and the sizes that read them.
// Two columns of the same compression settings read the same value from
// the same stored form.
struct TQLMStoredBlob {
    int64_t BlockCount = 0;
    int64_t UncompressedSize = 0;
    std::string Bytes;

    // The value, read from its stored form as its column's stream of those
    // settings (block size, compression) reads it: damage raises as there.
    std::string Value(TQLMCompressedBLOBDescriptor settings) const;
};
