/*
 * Two round functions of a hash's compression, each running 16 steps over four words of state v
 * and a 16-word block x. The tables give, per round, which word of x each step adds, how far the
 * sum rotates, and the round's constant. F picks one of four bitwise mixes.
 */
#include "dbengine/base/RipeMDCore.h"

#include "dbengine/base/CipherUtils.h"

namespace ripemd {
namespace {

constexpr std::uint8_t kLeftWord[4][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                           {7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8},
                                           {3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12},
                                           {1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2}};
constexpr std::uint8_t kRightWord[4][16] = {{5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12},
                                            {6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2},
                                            {15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13},
                                            {8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14}};
constexpr std::uint8_t kLeftShift[4][16] = {
    {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8},
    {7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12},
    {11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5},
    {11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12}};
constexpr std::uint8_t kRightShift[4][16] = {
    {8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6},
    {9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11},
    {9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5},
    {15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8}};
constexpr std::uint32_t kLeftConst[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr std::uint32_t kRightConst[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

// Any f other than 0, 1 or 2 takes the last mix.
inline std::uint32_t F(int f, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    switch (f) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    default:
        return (x & z) | (y & ~z);
    }
}

void Run(int f, std::uint32_t k, const std::uint8_t* words, const std::uint8_t* shifts,
         std::uint32_t* v, const std::uint32_t* x) {
    std::uint32_t a = v[0], b = v[1], c = v[2], d = v[3];
    for (int j = 0; j < 16; ++j) {
        // Each step adds the mix of b, c and d, a block word and the constant to a, then rotates
        // the sum. The registers then shift one place, and the result becomes b.
        std::uint32_t t = RotateLeft32(a + F(f, b, c, d) + x[words[j]] + k, shifts[j]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
}

} // namespace

// round must lie in 0..3, since it indexes each table directly.
void LeftRound(int round, std::uint32_t* v, const std::uint32_t* x) {
    Run(round, kLeftConst[round], kLeftWord[round], kLeftShift[round], v, x);
}

void RightRound(int round, std::uint32_t* v, const std::uint32_t* x) {
    // The right line uses the mixes in reverse order: its round 0 takes F 3 and its round 3 takes
    // F 0.
    Run(3 - round, kRightConst[round], kRightWord[round], kRightShift[round], v, x);
}

} // namespace ripemd
