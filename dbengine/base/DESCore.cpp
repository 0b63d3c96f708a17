/*
 * Implements single DES with tables derived at compile time from the standard permutations. MakeSP
 * merges each substitution box with the P permutation, so F is eight lookups ORed together.
 * MakePerm turns the initial permutation and its inverse into byte-indexed lookups, so each
 * permutation costs eight table reads. MakeSchedule derives the sixteen 48-bit subkeys and packs
 * them six bits per byte in the layout F reads. Crypt runs the initial permutation, sixteen
 * Feistel rounds and the final permutation, and it decrypts when the schedule was made in reverse
 * order.
 */
#include "dbengine/base/DESCore.h"

#include <array>

namespace des {
namespace {

// Each box's 64 entries are four rows of 16, indexed row * 16 + col in MakeSP.
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Entries in these permutation tables are 1-based bit numbers counted from the most significant
// bit, which is how the shifts in MakeSP, MakePerm and MakeSchedule read them.
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// How far C and D rotate before each of the sixteen rounds. The counts add up to 28, so both
// halves end where they started.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-box i followed by P, for each 6-bit input (bits b1..b6, b1 the highest).
constexpr std::array<std::array<std::uint32_t, 64>, 8> MakeSP() {
    std::array<std::array<std::uint32_t, 64>, 8> sp{};
    for (int i = 0; i < 8; ++i)
        for (int v = 0; v < 64; ++v) {
            // The row is the outer bits b1 and b6 and the column is the inner four. Example: v =
            // 33 (100001) gives row 3, column 0.
            int row = ((v >> 4) & 2) | (v & 1);
            int col = (v >> 1) & 15;
            // Box i's 4-bit output is placed in nibble i from the top, where it sits in the 32-bit
            // S-box output before P.
            std::uint32_t s = std::uint32_t(kS[i][row * 16 + col]) << (28 - 4 * i);
            std::uint32_t out = 0;
            // Output bit j takes input bit kP[j]. Because P only moves bits, ORing the eight
            // boxes' entries in F gives P of the whole output.
            for (int j = 0; j < 32; ++j)
                if (s & (0x80000000u >> (kP[j] - 1)))
                    out |= 0x80000000u >> j;
            sp[std::size_t(i)][std::size_t(v)] = out;
        }
    return sp;
}

// A 64-bit permutation as eight byte-indexed tables of partial results.
using Perm64 = std::array<std::array<std::uint64_t, 256>, 8>;

constexpr Perm64 MakePerm(const std::uint8_t (&from)[64]) {
    Perm64 t{};
    for (int byte = 0; byte < 8; ++byte)
        for (int v = 0; v < 256; ++v) {
            // This permutes a word with only this byte set. Since a permutation only moves bits,
            // Permute can OR the eight partial results.
            std::uint64_t in = std::uint64_t(v) << (56 - 8 * byte);
            std::uint64_t out = 0;
            for (int j = 0; j < 64; ++j)
                if (in & (std::uint64_t(1) << (64 - from[j])))
                    out |= std::uint64_t(1) << (63 - j);
            t[std::size_t(byte)][std::size_t(v)] = out;
        }
    return t;
}

struct InverseIP {
    std::uint8_t v[64];
};
// Inverts kIP so that the final permutation undoes the initial one. This depends on kIP listing
// each of 1 to 64 exactly once.
constexpr InverseIP MakeFP() {
    InverseIP fp{};
    for (int j = 0; j < 64; ++j)
        fp.v[kIP[j] - 1] = std::uint8_t(j + 1);
    return fp;
}

// Every table is a constexpr value built during compilation, so no run-time initialisation order
// is involved.
constexpr auto kSP = MakeSP();
constexpr Perm64 kIPT = MakePerm(kIP);
constexpr InverseIP kFPv = MakeFP();
constexpr Perm64 kFPT = MakePerm(kFPv.v);

std::uint64_t Permute(const Perm64& t, std::uint64_t x) {
    std::uint64_t out = 0;
    for (int byte = 0; byte < 8; ++byte)
        out |= t[std::size_t(byte)][(x >> (56 - 8 * byte)) & 0xFF];
    return out;
}

std::uint32_t F(std::uint32_t r, const std::uint32_t* k) {
    std::uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        // The expansion is done by rotation. Chunk i covers input bits 4i to 4i + 5 with
        // wrap-around, so rotating bit 4i to the top (bit 32 for i = 0, hence the right rotation)
        // leaves the chunk in the top six bits. Example: i = 7 rotates left by 27, giving bits 28
        // to 32 followed by bit 1.
        std::uint32_t rotated =
            i == 0 ? (r >> 1) | (r << 31) : (r << (4 * i - 1)) | (r >> (33 - 4 * i));
        std::uint32_t chunk = (rotated >> 26) & 0x3F;
        // The matching 6-bit subkey chunk, which MakeSchedule stores in byte i % 4 of word i / 4.
        std::uint32_t sub = (k[i / 4] >> (24 - 8 * (i % 4))) & 0x3F;
        out |= kSP[std::size_t(i)][chunk ^ sub];
    }
    return out;
}

} // namespace

void MakeSchedule(const std::uint8_t* key, bool decrypt, std::uint32_t* schedule) {
    std::uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | key[i];
    // Returns bit pos, counted from 1 at the most significant end of a width-bit value.
    auto bit = [](std::uint64_t x, int pos, int width) { return (x >> (width - pos)) & 1; };
    std::uint32_t c = 0, d = 0;
    // PC1 picks 56 of the key's 64 bits: the first 28 go into C and the rest into D. Key bits that
    // PC1 does not list have no effect.
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | std::uint32_t(bit(k, kPC1[i], 64));
        d = (d << 1) | std::uint32_t(bit(k, kPC1[28 + i], 64));
    }
    std::uint32_t rounds[32];
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < kShifts[r]; ++s) {
            // Rotation within 28 bits. The mask drops the bit shifted past bit 27.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        std::uint64_t cd = (std::uint64_t(c) << 28) | d;
        std::uint64_t sub = 0;
        for (int j = 0; j < 48; ++j)
            sub = (sub << 1) | bit(cd, kPC2[j], 56);
        std::uint32_t w[2] = {0, 0};
        // Chunk i is the 6 bits at offset 42 - 6i of the 48-bit subkey, placed in the low six bits
        // of its byte.
        for (int i = 0; i < 8; ++i)
            w[i / 4] |= std::uint32_t((sub >> (42 - 6 * i)) & 0x3F) << (24 - 8 * (i % 4));
        rounds[2 * r] = w[0];
        rounds[2 * r + 1] = w[1];
    }
    // Decryption uses the same subkeys in reverse round order. Building them first in a local
    // array lets both orders come from one derivation pass.
    for (int r = 0; r < 16; ++r) {
        int from = decrypt ? 15 - r : r;
        schedule[2 * r] = rounds[2 * from];
        schedule[2 * r + 1] = rounds[2 * from + 1];
    }
}

void Crypt(std::uint32_t* w, const std::uint32_t* schedule) {
    std::uint64_t x = Permute(kIPT, (std::uint64_t(w[0]) << 32) | w[1]);
    std::uint32_t l = std::uint32_t(x >> 32), r = std::uint32_t(x);
    for (int round = 0; round < 16; ++round) {
        std::uint32_t t = l ^ F(r, schedule + 2 * round);
        l = r;
        r = t;
    }
    // Feeding r before l into the final permutation undoes the swap made by the last round.
    x = Permute(kFPT, (std::uint64_t(r) << 32) | l);
    w[0] = std::uint32_t(x >> 32);
    w[1] = std::uint32_t(x);
}

} // namespace des
