/*
 * Keeps a 32-bit seed state that Reseed sets from the seed text or from a clock value, and that
 * FillBuffer advances with MixRandomBytes. When a chained protection is present, both outputs pass
 * through its scramble. Start sets the register size and does the first reseed. NextInt draws four
 * bytes through FillBuffer and folds them into a range.
 */
#include "dbengine/base/TRandom.h"

#include "dbengine/base/CipherUtils.h"

#include <cstring>
#include <vector>

TRandom::TRandom(const std::string& seedText, int registerBits, bool randomize,
                 std::shared_ptr<TProtection> chained)
    : TProtection(std::move(chained)), seedText_(seedText) {
    Start(registerBits, randomize);
}

// Leaves Start to a derived constructor, where the virtual SetRegisterSize and Reseed reach the
// derived overrides.
TRandom::TRandom(TNoStart, const std::string& seedText, std::shared_ptr<TProtection> chained)
    : TProtection(std::move(chained)), seedText_(seedText) {}

// Wipes the seed text so it does not outlive the generator.
TRandom::~TRandom() {
    seedState_ = 0;
    SecureFill(seedText_.data(), seedText_.size(), 0);
}

void TRandom::Start(int registerBits, bool randomize) {
    SetRegisterSize(registerBits);
    if (registerBits > 0) {
        if (randomize)
            Reseed(nullptr, -1);
        else
            Reseed(seedText_.data(), std::int64_t(seedText_.size()));
    }
}

// Ignores the request: this generator always has a 32-bit state.
void TRandom::SetRegisterSize(int) {
    registerBits_ = 32;
}

void TRandom::Reseed(const void* data, std::int64_t length) {
    std::uint8_t state[4] = {};
    if (data && length > 0) {
        auto* p = static_cast<const std::uint8_t*>(data);
        // Adds the seed bytes into four slots by position, so byte i goes to slot i % 4.
        for (std::int64_t i = 0; i < length; ++i)
            state[i % 4] = std::uint8_t(state[i % 4] + p[i]);
    } else if (length < 0) {
        // Adding the count of bytes produced gives a different seed when two reseeds read the same
        // clock value. Null data with length 0 leaves the state at zero before mixing.
        std::uint32_t seed = ClockSeed() + std::uint32_t(produced_) + 1;
        StoreLE32(state, seed);
    }
    MixRandomBytes(defaultSeed_, state, 4);
    if (GetChainedProtection())
        GetChainedProtection()->ProcessMemory(state, 4, paScramble);
    seedState_ = std::int32_t(LoadLE32(state));
}

void TRandom::FillBuffer(void* buffer, std::int64_t count) {
    if (count <= 0)
        return;
    // Zeroed first, so the output is what MixRandomBytes writes over zeros starting from
    // seedState_.
    std::memset(buffer, 0, std::size_t(count));
    seedState_ =
        std::int32_t(MixRandomBytes(std::uint32_t(seedState_), buffer, std::size_t(count)));
    if (GetChainedProtection())
        GetChainedProtection()->ProcessMemory(buffer, std::size_t(count), paScramble);
    produced_ += count;
}

std::int32_t TRandom::NextInt(std::int32_t range) {
    std::uint8_t bytes[4];
    FillBuffer(bytes, 4);
    auto r = std::int32_t(LoadLE32(bytes));
    // Range 0 and a zero draw both return the raw value.
    if (range == 0 || r == 0)
        return r;
    std::int64_t rr = r, range64 = range;
    if (range64 >= 0) {
        if (rr < 0)
            rr = -rr;
    } else {
        range64 = -range64;
    }
    // A positive range gives 0 to range: a draw of -27 with range 10 becomes 27 % 11 = 5. A
    // negative range keeps the sign, so -27 with range -10 gives -5.
    return std::int32_t(rr % (range64 + 1));
}
