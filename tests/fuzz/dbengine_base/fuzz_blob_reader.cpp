// Reads a compressed BLOB whose stored bytes and descriptor come from the fuzzer.
// Whatever the bytes, the reader must either return data that match the stored CRC-32s
// or raise the engine's error; never crash, overrun or allocate beyond the block size.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCompressedBLOBStream.h"
#include "dbengine/base/TQLMMemoryStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    TQLMCompressedBLOBDescriptor d;
    d.CompressionAlgorithm = uint8_t(1 + data[0] % 3);
    d.CompressionMode = uint8_t(1 + data[1] % 9);
    // Small block sizes keep each run quick; the header sizes stay arbitrary.
    d.BlockSize = int32_t(1 + (data[2] | data[3] << 8));
    d.BlockCount = data[4] % 8;
    d.StartPosition = data[5] % 4;
    const bool tolerate = data[6] & 1;
    const bool mutate = data[6] & 2;
    TQLMMemoryStream under;
    under.Write(data + 7, int32_t(size - 7));
    try {
        TQLMCompressedBLOBStream blob(under, d, false, tolerate);
        std::vector<uint8_t> buffer(997);
        while (blob.Read(buffer.data(), int32_t(buffer.size())) > 0) {
        }
        if (mutate) {
            blob.SetSize(blob.GetSize() / 2);
            blob.Seek(0, TQLMSeekOrigin::End);
            blob.Write(buffer.data(), int32_t(buffer.size()));
            blob.SetPosition(0);
            while (blob.Read(buffer.data(), int32_t(buffer.size())) > 0) {
            }
        }
    } catch (const EQLMException&) {
    }
    return 0;
}
