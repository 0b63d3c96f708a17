#include "dbengine/base/TCipher_Square.h"

#include "dbengine/base/CipherUtils.h"

#include <array>
#include <cstring>

// The state is four rows of four bytes (row i = block bytes 4i..4i+3). A round is
// theta (each row times c(x) = 2 + x + x^2 + 3x^3 modulo x^4 + 1 over GF(2^8) with the
// polynomial 0x1F5), gamma (the S-box), pi (transposition) and the round-key addition;
// the cipher starts with theta^-1 and the addition of the key itself.
namespace {

constexpr int kRounds = 8;

constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    unsigned r = 0, x = a;
    while (b) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x1F5;
        b >>= 1;
    }
    return std::uint8_t(r);
}

struct Tables {
    std::array<std::uint8_t, 256> se{}, sd{};
};

// The S-box: inversion in GF(2^8) followed by an affine map (rows as bit masks).
constexpr Tables MakeTables() {
    Tables t{};
    constexpr std::uint8_t rows[8] = {0x01, 0x03, 0x05, 0x0F, 0x1F, 0x3D, 0x7B, 0xD6};
    std::array<std::uint8_t, 256> log{}, exp{};
    // 0x1F5 is primitive with generator 2: build logarithms to invert quickly.
    unsigned v = 1;
    for (int i = 0; i < 255; ++i) {
        exp[std::size_t(i)] = std::uint8_t(v);
        log[v] = std::uint8_t(i);
        v = Mul(std::uint8_t(v), 2);
    }
    for (int x = 0; x < 256; ++x) {
        std::uint8_t inv = x == 0 ? 0 : exp[std::size_t((255 - log[std::size_t(x)]) % 255)];
        std::uint8_t out = 0;
        for (int r = 0; r < 8; ++r) {
            unsigned bits = unsigned(rows[r] & inv);
            unsigned parity = 0;
            while (bits) {
                parity ^= bits & 1;
                bits >>= 1;
            }
            out = std::uint8_t(out | parity << r);
        }
        out ^= 0xB1;
        t.se[std::size_t(x)] = out;
        t.sd[out] = std::uint8_t(x);
    }
    return t;
}

// Coefficients of d(x) = c(x)^-1 modulo x^4 + 1, found by solving c(x) d(x) = 1.
constexpr std::array<std::uint8_t, 4> InverseCoefficients() {
    std::array<std::uint8_t, 4> c = {2, 1, 1, 3};
    // Solve the circulant system with Gauss-Jordan elimination over GF(2^8).
    std::uint8_t m[4][5] = {};
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k)
            m[j][k] = c[std::size_t((j - k + 4) % 4)];
        m[j][4] = j == 0 ? 1 : 0;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        while (m[pivot][col] == 0)
            ++pivot;
        for (int k = 0; k < 5; ++k) {
            std::uint8_t tmp = m[col][k];
            m[col][k] = m[pivot][k];
            m[pivot][k] = tmp;
        }
        std::uint8_t inv = 1;
        for (int y = 1; y < 256; ++y)
            if (Mul(m[col][col], std::uint8_t(y)) == 1) {
                inv = std::uint8_t(y);
                break;
            }
        for (int k = 0; k < 5; ++k)
            m[col][k] = Mul(m[col][k], inv);
        for (int r = 0; r < 4; ++r) {
            if (r == col || m[r][col] == 0)
                continue;
            std::uint8_t f = m[r][col];
            for (int k = 0; k < 5; ++k)
                m[r][k] ^= Mul(f, m[col][k]);
        }
    }
    return {m[0][4], m[1][4], m[2][4], m[3][4]};
}

using MulTables = std::array<std::array<std::uint8_t, 256>, 4>;

constexpr MulTables MakeMulTables(std::array<std::uint8_t, 4> coef) {
    MulTables t{};
    for (std::size_t i = 0; i < 4; ++i)
        for (int x = 0; x < 256; ++x)
            t[i][std::size_t(x)] = Mul(std::uint8_t(x), coef[i]);
    return t;
}

constexpr Tables kT = MakeTables();
constexpr MulTables kMulC = MakeMulTables({2, 1, 1, 3});
constexpr MulTables kMulD = MakeMulTables(InverseCoefficients());

// Each row a(x) becomes coef(x) a(x): b_j = sum over k of coef[(j - k) mod 4] a_k.
void MulRows(std::uint8_t* s, const MulTables& m) {
    for (int i = 0; i < 4; ++i) {
        std::uint8_t a[4];
        std::memcpy(a, s + 4 * i, 4);
        for (int j = 0; j < 4; ++j)
            s[4 * i + j] =
                m[0][a[j]] ^ m[3][a[(j + 1) & 3]] ^ m[2][a[(j + 2) & 3]] ^ m[1][a[(j + 3) & 3]];
    }
}

void Theta(std::uint8_t* s) {
    MulRows(s, kMulC);
}
void ThetaInverse(std::uint8_t* s) {
    MulRows(s, kMulD);
}

void Transpose(std::uint8_t* s) {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            std::uint8_t t = s[4 * i + j];
            s[4 * i + j] = s[4 * j + i];
            s[4 * j + i] = t;
        }
}

} // namespace

TCipher_Square::TCipher_Square(const std::string& password, std::shared_ptr<TProtection> chained)
    : TCipher(16, 16, 288, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_Square::SetupKey(const std::uint8_t* key, std::size_t size) {
    // Round keys as bytes, 16 per round, kept in the schedule words.
    std::uint8_t k[kRounds + 1][16] = {};
    std::memcpy(k[0], key, size);
    std::uint8_t constant = 1;
    for (int t = 1; t <= kRounds; ++t) {
        const std::uint8_t* p = k[t - 1];
        std::uint8_t* n = k[t];
        for (int j = 0; j < 4; ++j)
            n[j] = p[j] ^ p[12 + ((j + 1) & 3)];
        n[0] ^= constant;
        constant = Mul(constant, 2);
        for (int row = 1; row < 4; ++row)
            for (int j = 0; j < 4; ++j)
                n[4 * row + j] = p[4 * row + j] ^ n[4 * (row - 1) + j];
    }
    std::memcpy(Schedule(), k, sizeof(k));
    static_assert(sizeof(k) <= 288);
    SecureFill(k, sizeof(k), 0);
}

void TCipher_Square::EncryptBlock(std::uint8_t* block) const {
    const auto* k = reinterpret_cast<const std::uint8_t*>(Schedule());
    ThetaInverse(block);
    XorBytes(block, k, 16, block);
    for (int t = 1; t <= kRounds; ++t) {
        Theta(block);
        for (int i = 0; i < 16; ++i)
            block[i] = kT.se[block[i]];
        Transpose(block);
        XorBytes(block, k + 16 * t, 16, block);
    }
}

void TCipher_Square::DecryptBlock(std::uint8_t* block) const {
    const auto* k = reinterpret_cast<const std::uint8_t*>(Schedule());
    for (int t = kRounds; t >= 1; --t) {
        XorBytes(block, k + 16 * t, 16, block);
        Transpose(block);
        for (int i = 0; i < 16; ++i)
            block[i] = kT.sd[block[i]];
        ThetaInverse(block);
    }
    XorBytes(block, k, 16, block);
    Theta(block);
}
