#pragma once

#include <cstdint>

// The four-round line functions shared by RIPEMD-128 and RIPEMD-256.
namespace ripemd {

// Runs round `round` (0-3) of the left or right line over the 16 message words.
void LeftRound(int round, std::uint32_t* v, const std::uint32_t* x);
void RightRound(int round, std::uint32_t* v, const std::uint32_t* x);

} // namespace ripemd
