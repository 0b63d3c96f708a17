/*
 * RIPEMD-128 over four state words. Each 64-byte block runs through four left-line and four
 * right-line rounds on two copies of the state, and the results are folded back in.
 */
#include "dbengine/base/THash_RipeMD128.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/RipeMDCore.h"

std::shared_ptr<THash> THash_RipeMD128::Create() {
    return std::make_shared<THash_RipeMD128>();
}

void THash_RipeMD128::InitState(std::uint32_t* state) {
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
}

void THash_RipeMD128::CompressBlock(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    std::uint32_t left[4] = {state_[0], state_[1], state_[2], state_[3]};
    std::uint32_t right[4] = {state_[0], state_[1], state_[2], state_[3]};
    for (int round = 0; round < 4; ++round) {
        ripemd::LeftRound(round, left, x);
        ripemd::RightRound(round, right, x);
    }
    // t holds the new first word, because the last assignment still reads the old state_[0].
    std::uint32_t t = state_[1] + left[2] + right[3];
    state_[1] = state_[2] + left[3] + right[0];
    state_[2] = state_[3] + left[0] + right[1];
    state_[3] = state_[0] + left[1] + right[2];
    state_[0] = t;
}
