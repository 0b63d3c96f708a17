// Reads a compressed BLOB whose stored bytes and descriptor come from the fuzzer.
// Whatever the bytes, the reader must either return data that match the stored CRC-32s
// or raise the engine's error; never crash, overrun or allocate beyond the block size.
// Input: algorithm, mode, block size (2 bytes), block count, start, flags, stored bytes.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCompressedBLOBStream.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "tests/fuzz/TFuzzTarget.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHead = 7;

int Run(const uint8_t* data, size_t size) {
    if (size < kHead + 1)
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
    under.Write(data + kHead, int32_t(size - kHead));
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

// A BLOB of each algorithm as the stream writes it, in blocks of 100 bytes.
std::vector<std::string> Seeds() {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "swath " + std::to_string(i) + " bag line\r\n";
    std::vector<std::string> seeds;
    for (uint8_t algorithm = 1; algorithm <= 3; ++algorithm) {
        TQLMCompressedBLOBDescriptor d;
        d.CompressionAlgorithm = algorithm;
        d.CompressionMode = 5;
        d.BlockSize = 100;
        TQLMMemoryStream under;
        int32_t blocks = 0;
        {
            TQLMCompressedBLOBStream blob(under, d, true, false);
            blob.Write(text.data(), int32_t(text.size()));
            blocks = int32_t(blob.BlockCount());
        }
        std::string seed = {char(algorithm - 1), char(4), char(99), char(0),
                            char(blocks % 8),    char(0), char(0)};
        std::string stored(size_t(under.GetSize()), '\0');
        under.SetPosition(0);
        under.Read(stored.data(), int32_t(stored.size()));
        seeds.push_back(seed + stored);
    }
    return seeds;
}

} // namespace

SKYROW_FUZZ_TARGET("blob_reader", Run, Seeds)
