/*
 * Supplies RIPEMD-256 state setup and block compression, overriding the two steps it changes from
 * its MD4 base. InitState loads eight fixed 32-bit words, and CompressBlock folds each 64-byte
 * block of sixteen little-endian words into them.
 */
#include "dbengine/base/THash_RipeMD256.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/RipeMDCore.h"

#include <utility>

std::shared_ptr<THash> THash_RipeMD256::Create() {
    return std::make_shared<THash_RipeMD256>();
}

void THash_RipeMD256::InitState(std::uint32_t* state) {
    const std::uint32_t init[8] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                   0x76543210u, 0xFEDCBA98u, 0x89ABCDEFu, 0x01234567u};
    for (int i = 0; i < 8; ++i)
        state[i] = init[i];
}

void THash_RipeMD256::CompressBlock(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    // The eight state words form two separate four-word lines, each run through its own round
    // functions over the same message words.
    std::uint32_t left[4] = {state_[0], state_[1], state_[2], state_[3]};
    std::uint32_t right[4] = {state_[4], state_[5], state_[6], state_[7]};
    // After round r the two lines exchange register r (A, then B, C, D).
    for (int round = 0; round < 4; ++round) {
        ripemd::LeftRound(round, left, x);
        ripemd::RightRound(round, right, x);
        std::swap(left[round], right[round]);
    }
    // Each line feeds back only into its own half of the state, so the per-round register swaps
    // are the only mixing between the halves.
    for (int i = 0; i < 4; ++i) {
        state_[i] += left[i];
        state_[4 + i] += right[i];
    }
}
