/*
 * Times the engine's value comparison, type conversion and variant arithmetic on a fixed mix of
 * ten typed raw buffers. Of and Text turn native values into type-tagged byte buffers, and Mix
 * assembles the set. Each benchmark builds its work list before the timed loop, so only the engine
 * calls are measured.
 */
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMExtended.h"
#include "dbengine/base/TQLMVariant.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The type is a bft code, and the bytes are the raw buffer handed to the engine's functions.
struct TValue {
    int type;
    std::vector<uint8_t> bytes;
};

template <class T>
TValue Of(int type, T v) {
    // The buffer is exactly sizeof(T) bytes of v's native representation; int32_t 123456 gives 4
    // bytes.
    TValue value{type, std::vector<uint8_t>(sizeof v)};
    std::memcpy(value.bytes.data(), &v, sizeof v);
    return value;
}

TValue Text(const std::string& s) {
    // The buffer keeps the terminating NUL, so "Kestrel field 12" (16 characters) becomes 17
    // bytes.
    return {bftString, std::vector<uint8_t>(s.c_str(), s.c_str() + s.size() + 1)};
}

// A mix like a table's key columns and an expression's operands.
std::vector<TValue> Mix() {
    // ToBytes fills the 10-byte array, which is then copied into the extended-type value.
    uint8_t ext[10];
    TQLMExtended::FromDouble(3.25).ToBytes(ext);
    return {
        Of<int32_t>(bftSignedInt32, 123456),
        Of<int64_t>(bftSignedInt64, 9876543210),
        Of<double>(bftFloat, 2.5),
        Text("Kestrel field 12"),
        Of<int32_t>(bftDate, DateToDayNumber(2024, 5, 17)),
        Of(bftDateTime, TQLMNativeDateTime{DateToDayNumber(2024, 5, 17), 3600000}),
        Of<int16_t>(bftLogical, -1),
        Of<double>(bftCurrency, 12.75),
        Of<uint16_t>(bftUnsignedInt16, 4000),
        TValue{bftExtended, std::vector<uint8_t>(ext, ext + 10)},
    };
}

void SameTypeComparisons(benchmark::State& state) {
    auto a = Mix();
    auto b = Mix();
    for (auto _ : state) {
        // Each value is compared with its counterpart from a second Mix, so both sides always have
        // the same type.
        for (size_t i = 0; i < a.size(); ++i)
            benchmark::DoNotOptimize(CompareValueBuffers(a[i].bytes.data(), b[i].bytes.data(),
                                                         a[i].type, b[i].type, false, false, -1,
                                                         true));
    }
    // Each iteration makes one comparison per Mix entry, ten in all.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
BENCHMARK(SameTypeComparisons);

void MixedTypeComparisons(benchmark::State& state) {
    // Each value against the next one where the two types have a common type.
    auto values = Mix();
    // These are ordered pairs, so both (i, j) and (j, i) are measured; a common type of 0 excludes
    // a pair.
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < values.size(); ++j)
            if (i != j && GetCommonDataType(values[i].type, values[j].type) != 0)
                pairs.emplace_back(i, j);
    for (auto _ : state) {
        for (auto [i, j] : pairs) {
            // Pairs that throw are still counted in the items processed below.
            try {
                benchmark::DoNotOptimize(
                    CompareValueBuffers(values[i].bytes.data(), values[j].bytes.data(),
                                        values[i].type, values[j].type, false, false, -1, false));
            } catch (const std::exception&) {
                // pairs whose values do not convert (a text that is no date) still count
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(MixedTypeComparisons);

void Conversions(benchmark::State& state) {
    // Every value to text, wide text, float and 64-bit integer, where that converts.
    auto values = Mix();
    std::vector<std::pair<const TValue*, int>> work;
    for (const auto& v : values) {
        for (int target : {bftString, bftFloat, bftSignedInt64, bftWideString}) {
            // This trial conversion at setup keeps only the value/target pairs that convert, so
            // the timed loop needs no try.
            try {
                ConvertDataBuffer(v.bytes.data(), static_cast<int32_t>(v.bytes.size()), v.type,
                                  target);
                // The pointer refers into values, which is not changed again for the rest of the
                // benchmark.
                work.emplace_back(&v, target);
            } catch (const std::exception&) {
            }
        }
    }
    for (auto _ : state) {
        for (auto [v, target] : work) {
            TQLMMemoryBlock converted = ConvertDataBuffer(
                v->bytes.data(), static_cast<int32_t>(v->bytes.size()), v->type, target);
            // Passing the block's data to DoNotOptimize stops the compiler from dropping the
            // conversion.
            benchmark::DoNotOptimize(converted.Get());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(work.size()));
}
BENCHMARK(Conversions);

void VariantArithmetic(benchmark::State& state) {
    TQLMVariant sum(bftFloat);
    TQLMVariant step(bftSignedInt32);
    step.SetAsInteger(3);
    for (auto _ : state) {
        // Resetting sum each time keeps it bounded: (0.5 + 3) × 3 = 10.5 on every iteration.
        sum.SetAsDouble(0.5);
        sum.Add(step);
        sum.Multiply(step);
        benchmark::DoNotOptimize(sum.GetAsDouble());
    }
    // Two operations per iteration, the Add and the Multiply.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(VariantArithmetic);

} // namespace
