// MB/s of page encryption (every algorithm, one key setup per page as the page cache
// does it) and of each compression algorithm and mode, with zlib's and bzip2's own
// whole-buffer calls on the same data for comparison. Run:
//   ./build/bench/dbengine_crypto/bench_dbengine_crypto --benchmark_filter=Page
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMPageCipher.h"

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// About 1 MB of what the backup stores: rows of numbers, names and flags.
const Bytes& SampleData() {
    // The lambda runs once on first use; the fixed seed 42 gives the same bytes every run, so
    // ratios compare across runs.
    static const Bytes data = [] {
        std::mt19937 rng(42);
        const char* names[] = {"NORTH BLOCK", "RIVER FLATS", "EAST PADDOCK", "HILL 7", "CAMP"};
        std::string text;
        // The loop runs until the text reaches at least 1 MiB (1,048,576 bytes), and the return
        // below cuts it to exactly that, splitting the last row.
        while (text.size() < (1 << 20)) {
            // Example: a draw giving 25000 for the latitude yields "-37.250000", since to_string
            // prints six decimals.
            text += std::to_string(rng() % 100000) + ";" + names[rng() % 5] + ";" +
                    std::to_string(-37.0 - (rng() % 100000) / 1e5) + ";" +
                    std::to_string(145.0 + (rng() % 100000) / 1e5) + ";" +
                    ((rng() & 1) ? "Y" : "N") + "\r\n";
        }
        return Bytes(text.begin(), text.begin() + (1 << 20));
    }();
    return data;
}

const char* AlgorithmName(int algorithm) {
    // The array index is the algorithm code; the benchmarks below use codes 1 to 12, and 0 is
    // "None".
    static const char* names[] = {"None",         "Rijndael_128",  "Rijndael_256", "Blowfish",
                                  "Twofish_128",  "Twofish_256",   "Square",       "DES_Single_8",
                                  "DES_Double_8", "DES_Double_16", "DES_Triple_8", "DES_Triple_16",
                                  "DES_Triple_24"};
    return names[algorithm];
}

void BM_PageEncrypt(benchmark::State& state) {
    TQLMCryptoInfo info;
    info.Algorithm = std::uint8_t(state.range(0));
    info.Mode = std::uint8_t(state.range(1));
    info.Password = "benchmark password";
    // The page is the first 4096 bytes of the sample, copied once outside the timed loop.
    Bytes page(SampleData().begin(), SampleData().begin() + 4096);
    for (auto _ : state) {
        EncryptBuffer(info, page.data(), page.size());
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 4096);
    state.SetLabel(std::string(AlgorithmName(int(info.Algorithm))) + " mode " +
                   std::to_string(info.Mode));
}
// The product gives 12 algorithms × modes 0 and 1, 24 runs in all.
BENCHMARK(BM_PageEncrypt)->ArgsProduct({benchmark::CreateDenseRange(1, 12, 1), {0, 1}});

void BM_PageDecrypt(benchmark::State& state) {
    TQLMCryptoInfo info;
    info.Algorithm = std::uint8_t(state.range(0));
    info.Mode = acmCBC;
    // The mode is fixed at acmCBC, so only the algorithm varies across the 12 runs registered
    // below.
    info.Password = "benchmark password";
    Bytes page(SampleData().begin(), SampleData().begin() + 4096);
    for (auto _ : state) {
        DecryptBuffer(info, page.data(), page.size());
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 4096);
    state.SetLabel(AlgorithmName(int(info.Algorithm)));
}
BENCHMARK(BM_PageDecrypt)->DenseRange(1, 12, 1);

const char* CompressionName(int algorithm) {
    static const char* names[] = {"NONE", "ZLIB", "BZIP", "PPM"};
    return names[algorithm];
}

void BM_Compress(benchmark::State& state) {
    const auto algorithm = std::uint8_t(state.range(0)), mode = std::uint8_t(state.range(1));
    const Bytes& data = SampleData();
    Bytes out;
    for (auto _ : state) {
        // out is reused across iterations; a failed call marks the run as errored instead of
        // reporting a rate.
        if (!CompressBuffer(algorithm, mode, data.data(), data.size(), out))
            state.SkipWithError("compression failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    // The ratio comes from the last output; the max with 1 avoids dividing by zero when out is
    // empty. Example: 1 MiB into 262,144 bytes gives 4.0.
    state.counters["ratio"] = double(data.size()) / double(std::max<std::size_t>(1, out.size()));
    state.SetLabel(std::string(CompressionName(algorithm)) + " mode " + std::to_string(mode));
}
BENCHMARK(BM_Compress)
    ->Args({caZlib, 1})
    ->Args({caZlib, 6})
    ->Args({caZlib, 9})
    ->Args({caBzip, 1})
    ->Args({caBzip, 9})
    ->Args({caPPM, 1})
    ->Args({caPPM, 4})
    ->Args({caPPM, 6})
    ->Args({caPPM, 9})
    ->Unit(benchmark::kMillisecond);

void BM_Decompress(benchmark::State& state) {
    const auto algorithm = std::uint8_t(state.range(0)), mode = std::uint8_t(state.range(1));
    const Bytes& data = SampleData();
    Bytes packed, out;
    // Compressing once outside the loop means only decompression is timed.
    CompressBuffer(algorithm, mode, data.data(), data.size(), packed);
    for (auto _ : state) {
        // The original size is passed as the expected output length.
        if (!DecompressBuffer(algorithm, packed.data(), packed.size(), out, data.size()))
            state.SkipWithError("decompression failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(CompressionName(algorithm)) + " mode " + std::to_string(mode));
}
BENCHMARK(BM_Decompress)
    ->Args({caZlib, 6})
    ->Args({caBzip, 9})
    ->Args({caPPM, 4})
    ->Args({caPPM, 9})
    ->Unit(benchmark::kMillisecond);

// The libraries' own whole-buffer calls on the same data.
void BM_ZlibItself(benchmark::State& state) {
    const Bytes& data = SampleData();
    // compressBound gives zlib's worst-case output size, so compress2 always has room.
    Bytes out(compressBound(uLong(data.size())));
    uLongf n = 0;
    for (auto _ : state) {
        // n must be reset to the capacity each time, because compress2 overwrites it with the
        // compressed length.
        n = uLongf(out.size());
        compress2(out.data(), &n, data.data(), uLong(data.size()), int(state.range(0)));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    // The ratio uses the length from the last iteration.
    state.counters["ratio"] = double(data.size()) / double(n);
    state.SetLabel("zlib level " + std::to_string(state.range(0)));
}
BENCHMARK(BM_ZlibItself)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_BzipItself(benchmark::State& state) {
    const Bytes& data = SampleData();
    // This is bzip2's stated worst case: the input plus 1% plus 600 bytes.
    Bytes out(data.size() + data.size() / 100 + 600);
    unsigned n = 0;
    for (auto _ : state) {
        n = unsigned(out.size());
        // The arguments are blockSize100k from the benchmark argument, verbosity 0, and workFactor
        // 0 for bzip2's default.
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                 const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                 unsigned(data.size()), int(state.range(0)), 0, 0);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.counters["ratio"] = double(data.size()) / double(n);
    state.SetLabel("bzip2 block " + std::to_string(state.range(0)));
}
BENCHMARK(BM_BzipItself)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main for this program, which runs the registered benchmarks and accepts flags such as
// --benchmark_filter.
BENCHMARK_MAIN();
