/*
 * Implements Blowfish for the cipher framework. The initial subkeys and S-boxes are computed once
 * from pi and copied into the key schedule at each keying. They are then mixed with the cycled key
 * bytes and replaced by repeated encipherment of a running block. The schedule holds the 18
 * subkeys first and the four 256-word S-boxes after them; Encipher, DecryptBlock and SetupKey all
 * index that layout.
 */
#include "dbengine/base/TCipher_Blowfish.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/ECipherException.h"

#include <array>
#include <vector>

namespace {

// 18 subkeys plus four S-boxes of 256 words gives 1042 words, the 4168-byte schedule the
// constructor asks for.
constexpr int kWords = 18 + 4 * 256;

// The initial subkeys and S-boxes are the hexadecimal digits of the fraction of pi.
// They are computed once (Machin's formula in fixed point) rather than transcribed.
std::array<std::uint32_t, kWords> ComputePiWords() {
    const std::size_t n = kWords + 4;       // fraction words, plus guard words
    using Big = std::vector<std::uint32_t>; // [0] = integer part, then fraction words
    // Long division by a small divisor, from the most significant word down; word 0 is the integer
    // part.
    auto divide = [&](Big& x, std::uint32_t d) {
        std::uint64_t rem = 0;
        for (std::size_t i = 0; i <= n; ++i) {
            std::uint64_t cur = (rem << 32) | x[i];
            x[i] = std::uint32_t(cur / d);
            rem = cur % d;
        }
    };
    // Runs from the least significant word up. On subtraction, a wrapped 64-bit result has high
    // bits set, which becomes the borrow.
    auto addOrSub = [&](Big& acc, const Big& v, bool add) {
        std::uint64_t carry = 0;
        for (std::size_t i = n + 1; i-- > 0;) {
            if (add) {
                std::uint64_t s = std::uint64_t(acc[i]) + v[i] + carry;
                acc[i] = std::uint32_t(s);
                carry = s >> 32;
            } else {
                std::uint64_t s = std::uint64_t(acc[i]) - v[i] - carry;
                acc[i] = std::uint32_t(s);
                carry = (s >> 32) ? 1 : 0;
            }
        }
    };
    auto isZero = [&](const Big& x) {
        for (auto w : x)
            if (w)
                return false;
        return true;
    };
    // atan(1/q) * factor = sum (-1)^k factor / ((2k+1) q^(2k+1))
    auto atanInv = [&](Big& acc, std::uint32_t q, std::uint32_t factor, bool add) {
        // power starts at factor/q, and each pass divides it twice by q, so term k is
        // factor/(q^(2k+1)(2k+1)). The loop stops once power underflows to zero.
        Big power(n + 1, 0);
        power[0] = factor;
        divide(power, q);
        for (std::uint32_t k = 0;; ++k) {
            if (isZero(power))
                break;
            Big term = power;
            divide(term, 2 * k + 1);
            // Terms alternate in sign: with add, even k adds; without it, even k subtracts.
            addOrSub(acc, term, (k % 2 == 0) == add);
            divide(power, q);
            divide(power, q);
        }
    };
    Big pi(n + 1, 0);
    // pi = 16 atan(1/5) - 4 atan(1/239). Word 0 ends as the integer part 3, and the fraction
    // starts at word 1.
    atanInv(pi, 5, 16, true);
    atanInv(pi, 239, 4, false);
    std::array<std::uint32_t, kWords> words{};
    for (int i = 0; i < kWords; ++i)
        words[std::size_t(i)] = pi[std::size_t(i) + 1];
    return words;
}

const std::array<std::uint32_t, kWords>& InitialState() {
    // Computed on first use only, with thread-safe static initialisation.
    static const auto words = ComputePiWords();
    return words;
}

} // namespace

TCipher_Blowfish::TCipher_Blowfish(const std::string& password,
                                   std::shared_ptr<TProtection> chained)
    : TCipher(8, 56, 4168, std::move(chained)) {
    KeyFromPassword(password);
}

// Sixteen rounds, two per pass, each XORing a subkey into one half and the S-box function of that
// half into the other. The final swap is undone by writing r to left and l to right.
void TCipher_Blowfish::Encipher(std::uint32_t& left, std::uint32_t& right) const {
    const std::uint32_t* p = Schedule();
    const std::uint32_t* s = Schedule() + 18;
    std::uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= p[i];
        r ^= ((s[l >> 24] + s[256 + ((l >> 16) & 0xFF)]) ^ s[512 + ((l >> 8) & 0xFF)]) +
             s[768 + (l & 0xFF)];
        r ^= p[i + 1];
        l ^= ((s[r >> 24] + s[256 + ((r >> 16) & 0xFF)]) ^ s[512 + ((r >> 8) & 0xFF)]) +
             s[768 + (r & 0xFF)];
    }
    left = r ^ p[17];
    right = l ^ p[16];
}

// The key bytes are cycled over the subkeys, which needs at least one.
void TCipher_Blowfish::SetupKey(const std::uint8_t* key, std::size_t size) {
    if (size == 0)
        RaiseCipherError(2, "Length from Encryptionkey is invalid.\r\nKeysize for " + ClassName() +
                                " must be to 1-56 bytes");
    std::uint32_t* state = Schedule();
    const auto& init = InitialState();
    std::copy(init.begin(), init.end(), state);
    // Example with a 5-byte key: subkey 0 takes bytes 0,1,2,3 and subkey 1 takes bytes 4,0,1,2.
    std::size_t j = 0;
    for (int i = 0; i < 18; ++i) {
        std::uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | key[j];
            j = (j + 1) % size;
        }
        state[i] ^= w;
    }
    // Starting from a zero block, 521 encipherments each overwrite the next two schedule words.
    // Every encipherment therefore uses the schedule as partly replaced by the ones before it.
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < kWords; i += 2) {
        Encipher(l, r);
        state[i] = l;
        state[i + 1] = r;
    }
}

void TCipher_Blowfish::EncryptBlock(std::uint8_t* block) const {
    // Block words are big-endian.
    std::uint32_t l = LoadBE32(block), r = LoadBE32(block + 4);
    Encipher(l, r);
    StoreBE32(block, l);
    StoreBE32(block + 4, r);
}

void TCipher_Blowfish::DecryptBlock(std::uint8_t* block) const {
    const std::uint32_t* p = Schedule();
    const std::uint32_t* s = Schedule() + 18;
    std::uint32_t l = LoadBE32(block), r = LoadBE32(block + 4);
    // The same rounds with the subkeys taken from 17 down to 2; p[0] and p[1] close the block in
    // place of p[17] and p[16], which also undoes the swap.
    for (int i = 17; i > 1; i -= 2) {
        l ^= p[i];
        r ^= ((s[l >> 24] + s[256 + ((l >> 16) & 0xFF)]) ^ s[512 + ((l >> 8) & 0xFF)]) +
             s[768 + (l & 0xFF)];
        r ^= p[i - 1];
        l ^= ((s[r >> 24] + s[256 + ((r >> 16) & 0xFF)]) ^ s[512 + ((r >> 8) & 0xFF)]) +
             s[768 + (r & 0xFF)];
    }
    StoreBE32(block, r ^ p[0]);
    StoreBE32(block + 4, l ^ p[1]);
}
