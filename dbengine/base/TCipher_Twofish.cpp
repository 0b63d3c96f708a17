/*
 * Twofish block cipher: the q permutations and the MDS tables are built at compile time. SetupKey
 * fills the schedule with 40 subkeys and then four key-dependent boxes of 256 words, 1064 words or
 * 4256 bytes in all. EncryptBlock and DecryptBlock run 16 Feistel rounds through G, which reads
 * only those boxes, so SetupKey must run before either.
 */
#include "dbengine/base/TCipher_Twofish.h"

#include "dbengine/base/CipherUtils.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint8_t kQ0t[4][16] = {{8, 1, 7, 13, 6, 15, 3, 2, 0, 11, 5, 9, 14, 12, 10, 4},
                                      {14, 12, 11, 8, 1, 2, 3, 5, 15, 4, 10, 6, 7, 0, 9, 13},
                                      {11, 10, 5, 14, 6, 13, 9, 0, 12, 8, 15, 3, 2, 4, 7, 1},
                                      {13, 7, 15, 4, 1, 2, 6, 14, 9, 11, 3, 0, 8, 5, 12, 10}};
constexpr std::uint8_t kQ1t[4][16] = {{2, 8, 11, 13, 15, 7, 6, 14, 3, 1, 9, 4, 0, 10, 12, 5},
                                      {1, 14, 2, 11, 4, 12, 3, 7, 6, 13, 10, 5, 15, 9, 0, 8},
                                      {4, 12, 7, 5, 1, 6, 9, 10, 0, 14, 13, 8, 2, 11, 3, 15},
                                      {11, 9, 5, 1, 12, 3, 13, 14, 6, 4, 7, 15, 2, 0, 8, 10}};

// Rotates a 4-bit value right by one within the low nibble: 6 (0110) becomes 3 (0011), and 1
// becomes 8.
constexpr std::uint8_t Ror4(std::uint8_t x) {
    return std::uint8_t(((x >> 1) | (x << 3)) & 15);
}

// The byte splits into high nibble a and low nibble b, which go through two mix-and-substitute
// passes. 8 * a masked to four bits keeps only a's lowest bit, moved to bit 3. The result has b4
// as its high nibble and a4 as its low nibble.
constexpr std::array<std::uint8_t, 256> MakeQ(const std::uint8_t (&t)[4][16]) {
    std::array<std::uint8_t, 256> q{};
    for (int x = 0; x < 256; ++x) {
        std::uint8_t a0 = std::uint8_t(x >> 4), b0 = std::uint8_t(x & 15);
        std::uint8_t a1 = a0 ^ b0;
        std::uint8_t b1 = std::uint8_t((a0 ^ Ror4(b0) ^ (8 * a0)) & 15);
        std::uint8_t a2 = t[0][a1], b2 = t[1][b1];
        std::uint8_t a3 = a2 ^ b2;
        std::uint8_t b3 = std::uint8_t((a2 ^ Ror4(b2) ^ (8 * a2)) & 15);
        std::uint8_t a4 = t[2][a3], b4 = t[3][b3];
        q[std::size_t(x)] = std::uint8_t(16 * b4 + a4);
    }
    return q;
}

constexpr auto kQ0 = MakeQ(kQ0t);
constexpr auto kQ1 = MakeQ(kQ1t);

// Multiplies by shift and add. poly has bit 8 set, so XORing it after a shift clears the overflow
// bit and reduces at the same time. 0x169 builds the MDS tables and 0x14D the key's S words.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b, unsigned poly) {
    unsigned r = 0, x = a;
    while (b) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
        b >>= 1;
    }
    return std::uint8_t(r);
}

constexpr std::uint8_t kMds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                     {0x5B, 0xEF, 0xEF, 0x01},
                                     {0xEF, 0x5B, 0x01, 0xEF},
                                     {0xEF, 0x01, 0xEF, 0x5B}};
constexpr std::uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// MDS column j applied to byte v: the word the byte in position j contributes.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeMdsTables() {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (int j = 0; j < 4; ++j)
        for (int v = 0; v < 256; ++v) {
            std::uint32_t w = 0;
            for (int i = 0; i < 4; ++i)
                w |= std::uint32_t(GfMul(std::uint8_t(v), kMds[i][j], 0x169)) << (8 * i);
            t[std::size_t(j)][std::size_t(v)] = w;
        }
    return t;
}

constexpr auto kMdsT = MakeMdsTables();

std::uint32_t Mds(const std::uint8_t y[4]) {
    return kMdsT[0][y[0]] ^ kMdsT[1][y[1]] ^ kMdsT[2][y[2]] ^ kMdsT[3][y[3]];
}

// The key-dependent byte permutations of h, for k 64-bit key words in l.
void HBytes(std::uint8_t y[4], const std::uint32_t* l, int k) {
    auto b = [&](int word, int i) { return std::uint8_t(l[word] >> (8 * i)); };
    // The layers fall through: k == 4 runs all four key words, k == 3 starts at word 2, and k == 2
    // uses only words 1 and 0. Output byte y[j] depends only on input byte y[j], which SetupKey
    // relies on when it builds the boxes.
    if (k == 4) {
        y[0] = kQ1[y[0]] ^ b(3, 0);
        y[1] = kQ0[y[1]] ^ b(3, 1);
        y[2] = kQ0[y[2]] ^ b(3, 2);
        y[3] = kQ1[y[3]] ^ b(3, 3);
    }
    if (k >= 3) {
        y[0] = kQ1[y[0]] ^ b(2, 0);
        y[1] = kQ1[y[1]] ^ b(2, 1);
        y[2] = kQ0[y[2]] ^ b(2, 2);
        y[3] = kQ0[y[3]] ^ b(2, 3);
    }
    y[0] = kQ1[kQ0[kQ0[y[0]] ^ b(1, 0)] ^ b(0, 0)];
    y[1] = kQ0[kQ0[kQ1[y[1]] ^ b(1, 1)] ^ b(0, 1)];
    y[2] = kQ1[kQ1[kQ0[y[2]] ^ b(1, 2)] ^ b(0, 2)];
    y[3] = kQ0[kQ1[kQ1[y[3]] ^ b(1, 3)] ^ b(0, 3)];
}

std::uint32_t H(std::uint32_t x, const std::uint32_t* l, int k) {
    std::uint8_t y[4] = {std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(x >> 16),
                         std::uint8_t(x >> 24)};
    HBytes(y, l, k);
    return Mds(y);
}

} // namespace

TCipher_Twofish::TCipher_Twofish(const std::string& password, std::shared_ptr<TProtection> chained)
    : TCipher(16, 32, 4256, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_Twofish::SetupKey(const std::uint8_t* key, std::size_t size) {
    // A 20-byte key gives k = 3 and is zero-padded to 24 bytes. size must not exceed 32, the
    // length of m.
    const int k = size <= 16 ? 2 : size <= 24 ? 3 : 4;
    std::uint8_t m[32] = {};
    std::memcpy(m, key, size);
    std::uint32_t me[4], mo[4], s[4];
    for (int i = 0; i < k; ++i) {
        // Even key words go to me and odd ones to mo for the subkeys. Each 8-byte group is also
        // multiplied by kRs into one S word for the boxes.
        me[i] = LoadLE32(m + 8 * i);
        mo[i] = LoadLE32(m + 8 * i + 4);
        std::uint32_t w = 0;
        for (int r = 0; r < 4; ++r) {
            std::uint8_t v = 0;
            for (int c = 0; c < 8; ++c)
                v ^= GfMul(m[8 * i + c], kRs[r][c], 0x14D);
            w |= std::uint32_t(v) << (8 * r);
        }
        s[k - 1 - i] = w; // the S words are used in reverse order
    }
    std::uint32_t* sub = Schedule();
    for (int i = 0; i < 20; ++i) {
        // Each H input repeats one byte in all four positions. The results are combined as a + b
        // and a + 2b, modulo 2^32: words 0-3 are input whitening, 4-7 output whitening and 8-39
        // round keys.
        std::uint32_t a = H(std::uint32_t(2 * i) * 0x01010101u, me, k);
        std::uint32_t b = RotateLeft32(H(std::uint32_t(2 * i + 1) * 0x01010101u, mo, k), 8);
        sub[2 * i] = a + b;
        sub[2 * i + 1] = RotateLeft32(a + 2 * b, 9);
    }
    // Full key-dependent S-boxes: g(x) is then four table look-ups.
    std::uint32_t* box = Schedule() + 40;
    for (int v = 0; v < 256; ++v) {
        for (int j = 0; j < 4; ++j) {
            // Setting all four bytes to v and keeping only y[j] works because HBytes treats byte
            // positions independently. Box j therefore maps v straight to its MDS contribution,
            // and G becomes four look-ups.
            std::uint8_t y[4] = {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v),
                                 std::uint8_t(v)};
            HBytes(y, s, k);
            box[256 * j + v] = kMdsT[std::size_t(j)][y[j]];
        }
    }
    SecureFill(m, sizeof(m), 0);
    SecureFill(s, sizeof(s), 0);
}

std::uint32_t TCipher_Twofish::G(std::uint32_t x) const {
    const std::uint32_t* box = Schedule() + 40;
    return box[x & 0xFF] ^ box[256 + ((x >> 8) & 0xFF)] ^ box[512 + ((x >> 16) & 0xFF)] ^
           box[768 + (x >> 24)];
}

void TCipher_Twofish::EncryptBlock(std::uint8_t* block) const {
    const std::uint32_t* k = Schedule();
    std::uint32_t r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = LoadLE32(block + 4 * i) ^ k[i];
    // Each round runs r0, and r1 rotated by 8, through G and mixes them into f0 and f1 with
    // subkeys 8 + 2*round and 9 + 2*round. It folds f0 and f1 into r2 and r3 with one-bit
    // rotations and then swaps the halves.
    for (int round = 0; round < 16; ++round) {
        std::uint32_t t0 = G(r[0]);
        std::uint32_t t1 = G(RotateLeft32(r[1], 8));
        std::uint32_t f0 = t0 + t1 + k[2 * round + 8];
        std::uint32_t f1 = t0 + 2 * t1 + k[2 * round + 9];
        std::uint32_t n2 = RotateRight32(r[2] ^ f0, 1);
        std::uint32_t n3 = RotateLeft32(r[3], 1) ^ f1;
        r[2] = r[0];
        r[3] = r[1];
        r[0] = n2;
        r[1] = n3;
    }
    // Reading r[(i + 2) & 3] undoes the last round's swap before the output whitening.
    for (int i = 0; i < 4; ++i)
        StoreLE32(block + 4 * i, r[(i + 2) & 3] ^ k[4 + i]);
}

void TCipher_Twofish::DecryptBlock(std::uint8_t* block) const {
    const std::uint32_t* k = Schedule();
    std::uint32_t r[4];
    for (int i = 0; i < 4; ++i)
        r[(i + 2) & 3] = LoadLE32(block + 4 * i) ^ k[4 + i];
    for (int round = 15; round >= 0; --round) {
        // Undo: (r0,r1,r2,r3) came from (n2,n3,old0,old1).
        std::uint32_t old0 = r[2], old1 = r[3];
        std::uint32_t t0 = G(old0);
        std::uint32_t t1 = G(RotateLeft32(old1, 8));
        std::uint32_t f0 = t0 + t1 + k[2 * round + 8];
        std::uint32_t f1 = t0 + 2 * t1 + k[2 * round + 9];
        // f0 and f1 are recomputed from the half that the round left unchanged. The rotate/XOR
        // order is the mirror of EncryptBlock's, which restores old2 and old3.
        std::uint32_t old2 = RotateLeft32(r[0], 1) ^ f0;
        std::uint32_t old3 = RotateRight32(r[1] ^ f1, 1);
        r[0] = old0;
        r[1] = old1;
        r[2] = old2;
        r[3] = old3;
    }
    for (int i = 0; i < 4; ++i)
        StoreLE32(block + 4 * i, r[i] ^ k[i]);
}
