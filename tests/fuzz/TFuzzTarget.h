#pragma once

// A fuzz target: an entry point that takes any bytes and must neither crash,
// overrun, leak nor hang on them (errors of the code under test are fine),
// and the seed inputs it starts from. Each target file ends with
//   SKYROW_FUZZ_TARGET("name", Run, Seeds)
// In a libFuzzer program (SKYROW_LIBFUZZER) that defines libFuzzer's entry
// point; in the test program it registers the target, whose test runs every
// seed through it and writes the seeds out as the fuzzers' corpus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TFuzzTarget {
    using TRun = int (*)(const uint8_t* data, size_t size);
    using TSeeds = std::vector<std::string> (*)();

    const char* Name;
    TRun Run;
    TSeeds Seeds;

    // Every target linked into the program.
    static std::vector<TFuzzTarget>& All();
};

struct TFuzzTargetRegistration {
    explicit TFuzzTargetRegistration(const TFuzzTarget& target) {
        TFuzzTarget::All().push_back(target);
    }
};

#ifdef SKYROW_LIBFUZZER
#define SKYROW_FUZZ_TARGET(name, run, seeds)                                                       \
    [[maybe_unused]] static const TFuzzTarget::TSeeds fuzzSeeds = seeds;                           \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                      \
        return run(data, size);                                                                    \
    }
#else
#define SKYROW_FUZZ_TARGET(name, run, seeds)                                                       \
    static const TFuzzTargetRegistration fuzzRegistration(TFuzzTarget{name, run, seeds});
#endif
