// Every fuzz target takes its seeds without an error of its own; with
// SKYROW_FUZZ_SEEDS set, the seeds are written there, one folder per target,
// as the fuzzers' starting corpus.
#include "tests/fuzz/TFuzzTarget.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(FuzzSeeds, EveryTargetTakesItsSeeds) {
    const char* out = std::getenv("SKYROW_FUZZ_SEEDS");
    ASSERT_FALSE(TFuzzTarget::All().empty());
    for (const TFuzzTarget& target : TFuzzTarget::All()) {
        SCOPED_TRACE(target.Name);
        const std::vector<std::string> seeds = target.Seeds();
        EXPECT_FALSE(seeds.empty());
        const std::filesystem::path folder =
            out != nullptr ? std::filesystem::path(out) / target.Name : std::filesystem::path();
        if (out != nullptr)
            std::filesystem::create_directories(folder);
        for (size_t i = 0; i < seeds.size(); ++i) {
            const std::string& seed = seeds[i];
            EXPECT_EQ(target.Run(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
            if (out != nullptr)
                std::ofstream(folder / ("seed-" + std::to_string(i)), std::ios::binary) << seed;
        }
    }
}

} // namespace
