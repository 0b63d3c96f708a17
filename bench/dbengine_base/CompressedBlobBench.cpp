// Writing and reading a compressed BLOB in tiny blocks: the cost of a block
// must follow its size, whatever memory the compression mode gives its model.
#include "dbengine/base/TQLMCompressedBLOBStream.h"
#include "dbengine/base/TQLMMemoryStream.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int kBytes = 64;

// Arguments: algorithm (1 zlib, 2 bzip2, 3 PPM), mode, block size.
void WriteAndRead(benchmark::State& state) {
    TQLMCompressedBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = uint8_t(state.range(0));
    descriptor.CompressionMode = uint8_t(state.range(1));
    descriptor.BlockSize = int32_t(state.range(2));
    std::vector<uint8_t> data(kBytes), back(kBytes);
    for (int i = 0; i < kBytes; ++i)
        data[size_t(i)] = uint8_t("swath bag line "[i % 15]);
    for (auto _ : state) {
        TQLMMemoryStream stored;
        TQLMCompressedBLOBStream blob(stored, descriptor, true, false);
        blob.Write(data.data(), kBytes);
        blob.SetPosition(0);
        benchmark::DoNotOptimize(blob.Read(back.data(), kBytes));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

BENCHMARK(WriteAndRead)
    ->ArgNames({"algorithm", "mode", "block"})
    ->Args({1, 6, 1})
    ->Args({2, 6, 1})
    ->Args({3, 1, 1})
    ->Args({3, 5, 1})
    ->Args({3, 9, 1})
    ->Args({3, 9, 16})
    ->Unit(benchmark::kMicrosecond);

} // namespace
