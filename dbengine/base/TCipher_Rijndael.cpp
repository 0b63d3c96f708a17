/*
 * Implements Rijndael with 128-bit blocks for the cipher framework. All lookup tables are built at
 * compile time from GF(2^8) arithmetic. SetupKey expands the key into forward round keys at the
 * start of the schedule and equivalent-inverse decryption keys 60 words later. Block calls use the
 * AES instructions when AesInstructionsUsable reports them and the table-driven RunRounds
 * otherwise; EncryptChainedBlocks lets the framework's CBC and CTS loops hand whole runs to those
 * instructions.
 */
#include "dbengine/base/TCipher_Rijndael.h"

#include "dbengine/base/AesRounds.h"
#include "dbengine/base/CipherUtils.h"

#include <array>
#include <cstring>

namespace {

// Multiplies by 2 modulo x^8+x^4+x^3+x+1; for example, Mul2(0x80) = 0x1B.
constexpr std::uint8_t Mul2(std::uint8_t x) {
    return std::uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication; for example, Mul(0x57, 0x13) = 0xFE.
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = Mul2(a);
        b >>= 1;
    }
    return r;
}

using ByteBox = std::array<std::uint8_t, 256>;
using RoundTables = std::array<std::array<std::uint32_t, 256>, 4>;

struct Tables {
    ByteBox sbox{}, inv{};
    // Round tables: column contributions of SubBytes+MixColumns (and their inverses),
    // little-endian words, one rotation per row.
    RoundTables te{}, td{};
};

// constexpr, so kT is fully built at compile time.
constexpr Tables MakeTables() {
    Tables t{};
    // S-box: multiplicative inverse in GF(2^8) (through logarithms to the generator 3)
    // followed by the affine map.
    std::array<std::uint8_t, 256> log{}, exp{};
    std::uint8_t power = 1;
    // 3 generates all 255 non-zero field elements, so exp and log are complete inverses over them.
    for (int i = 0; i < 255; ++i) {
        exp[std::size_t(i)] = power;
        log[power] = std::uint8_t(i);
        power = Mul(power, 3);
    }
    for (int x = 0; x < 256; ++x) {
        // The inverse is exp[(255 - log x) mod 255]: x = 1 has log 0 and maps to 1, and 0 is
        // mapped to 0 by rule.
        std::uint8_t inv = x == 0 ? 0 : exp[std::size_t((255 - log[std::size_t(x)]) % 255)];
        std::uint8_t s = inv;
        std::uint8_t r = inv;
        // Affine map: the byte XOR its four left rotations, then XOR 0x63, so sbox[0] = 0x63.
        for (int i = 0; i < 4; ++i) {
            r = std::uint8_t((r << 1) | (r >> 7));
            s ^= r;
        }
        s ^= 0x63;
        t.sbox[x] = s;
        t.inv[s] = std::uint8_t(x);
    }
    for (int x = 0; x < 256; ++x) {
        std::uint8_t s = t.sbox[x];
        // From low byte to high: 2s, s, s, 3s, which is one column's MixColumns contribution as a
        // little-endian word.
        std::uint32_t e = std::uint32_t(Mul(s, 2)) | std::uint32_t(s) << 8 |
                          std::uint32_t(s) << 16 | std::uint32_t(Mul(s, 3)) << 24;
        std::uint8_t v = t.inv[x];
        std::uint32_t d = std::uint32_t(Mul(v, 14)) | std::uint32_t(Mul(v, 9)) << 8 |
                          std::uint32_t(Mul(v, 13)) << 16 | std::uint32_t(Mul(v, 11)) << 24;
        for (int r = 0; r < 4; ++r) {
            // Row r's table is the same word rotated left by 8r bits.
            t.te[r][x] = (e << (8 * r)) | (r ? e >> (32 - 8 * r) : 0);
            t.td[r][x] = (d << (8 * r)) | (r ? d >> (32 - 8 * r) : 0);
        }
    }
    return t;
}

constexpr Tables kT = MakeTables();

std::uint32_t SubWord(std::uint32_t w) {
    return std::uint32_t(kT.sbox[w & 0xFF]) | std::uint32_t(kT.sbox[(w >> 8) & 0xFF]) << 8 |
           std::uint32_t(kT.sbox[(w >> 16) & 0xFF]) << 16 |
           std::uint32_t(kT.sbox[(w >> 24) & 0xFF]) << 24;
}

// InvMixColumns of one round-key word (for the equivalent inverse cipher).
std::uint32_t InvMix(std::uint32_t w) {
    return kT.td[0][kT.sbox[w & 0xFF]] ^ kT.td[1][kT.sbox[(w >> 8) & 0xFF]] ^
           kT.td[2][kT.sbox[(w >> 16) & 0xFF]] ^ kT.td[3][kT.sbox[(w >> 24) & 0xFF]];
}

// The rounds over one block with its round keys. The direction is in the tables,
// the last round's S-box and the column step: 1 takes each row's byte from the
// next column on (encryption), 3 from the one before (decryption).
template <int Step>
void RunRounds(std::uint8_t* block, const std::uint32_t* k, int rounds, const RoundTables& table,
               const ByteBox& box) {
    // Whitening with the first four key words, then rounds-1 table rounds, then a last round of
    // S-box and row shift only.
    std::uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c)
        s[c] = LoadLE32(block + 4 * c) ^ k[c];
    for (int r = 1; r < rounds; ++r) {
        k += 4;
        // (c + k*Step) & 3 is the row shift: encryption reads row 1 of column 0 from column 1, and
        // decryption reads it from column 3.
        for (int c = 0; c < 4; ++c)
            t[c] = table[0][s[c] & 0xFF] ^ table[1][(s[(c + Step) & 3] >> 8) & 0xFF] ^
                   table[2][(s[(c + 2 * Step) & 3] >> 16) & 0xFF] ^
                   table[3][s[(c + 3 * Step) & 3] >> 24] ^ k[c];
        std::memcpy(s, t, sizeof(s));
    }
    k += 4;
    for (int c = 0; c < 4; ++c) {
        std::uint32_t w = std::uint32_t(box[s[c] & 0xFF]) |
                          std::uint32_t(box[(s[(c + Step) & 3] >> 8) & 0xFF]) << 8 |
                          std::uint32_t(box[(s[(c + 2 * Step) & 3] >> 16) & 0xFF]) << 16 |
                          std::uint32_t(box[s[(c + 3 * Step) & 3] >> 24]) << 24;
        StoreLE32(block + 4 * c, w ^ k[c]);
    }
}

} // namespace

TCipher_Rijndael::TCipher_Rijndael(const std::string& password,
                                   std::shared_ptr<TProtection> chained)
    : TCipher(16, 32, 480, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_Rijndael::SetupKey(const std::uint8_t* key, std::size_t size) {
    // Keys round up to 16, 24 or 32 bytes with zero padding, using 10, 12 or 14 rounds. For
    // example, a 20-byte key gets 4 zero bytes, nk = 6 and 52 round-key words; an empty key
    // becomes 16 zero bytes.
    std::size_t keyBytes = size <= 16 ? 16 : size <= 24 ? 24 : 32;
    rounds_ = size <= 16 ? 10 : size <= 24 ? 12 : 14;
    std::uint8_t padded[32] = {};
    std::memcpy(padded, key, size);
    const int nk = int(keyBytes / 4);
    const int total = 4 * (rounds_ + 1);
    std::uint32_t* enc = Schedule();
    // The forward keys need at most 4 * 15 = 60 words, so the decryption keys start there and the
    // 480-byte schedule holds both sets.
    std::uint32_t* dec = Schedule() + 60;
    for (int i = 0; i < nk; ++i)
        enc[i] = LoadLE32(padded + 4 * i);
    std::uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = enc[i - 1];
        if (i % nk == 0) {
            // On little-endian words, rotating right by 8 rotates the bytes left by one; rcon
            // lands in the first byte and is doubled for each group.
            t = SubWord(RotateRight32(t, 8)) ^ rcon;
            rcon = Mul2(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        enc[i] = enc[i - nk] ^ t;
    }
    // Decryption keys: round keys in reverse order, inner ones through InvMixColumns.
    for (int r = 0; r <= rounds_; ++r) {
        for (int c = 0; c < 4; ++c) {
            std::uint32_t w = enc[4 * (rounds_ - r) + c];
            // The first and last decryption keys are used without InvMixColumns.
            dec[4 * r + c] = (r == 0 || r == rounds_) ? w : InvMix(w);
        }
    }
    // The padded key copy is zeroed before it leaves the stack.
    SecureFill(padded, sizeof(padded), 0);
}

void TCipher_Rijndael::EncryptBlock(std::uint8_t* block) const {
    if (AesInstructionsUsable())
        return AesEncryptRounds(block, Schedule(), rounds_);
    RunRounds<1>(block, Schedule(), rounds_, kT.te, kT.sbox);
}

void TCipher_Rijndael::DecryptBlock(std::uint8_t* block) const {
    if (AesInstructionsUsable())
        return AesDecryptRounds(block, Schedule() + 60, rounds_);
    RunRounds<3>(block, Schedule() + 60, rounds_, kT.td, kT.inv);
}

std::size_t TCipher_Rijndael::EncryptChainedBlocks(const std::uint8_t* in, std::uint8_t* out,
                                                   std::size_t blocks, std::uint8_t* feedback,
                                                   std::uint8_t* work, bool cts) const {
    // With no blocks, or without the instructions, it returns 0 so the framework's own loop does
    // every block.
    if (blocks == 0 || !AesInstructionsUsable())
        return 0;
    AesEncryptChain(in, out, blocks, feedback, work, Schedule(), rounds_, cts);
    return blocks;
}
