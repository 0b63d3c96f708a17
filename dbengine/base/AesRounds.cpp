#include "dbengine/base/AesRounds.h"

#include <atomic>

namespace {

std::atomic<bool> gAllowed{true};

} // namespace

void SetAesInstructionsAllowed(bool allowed) noexcept {
    gAllowed.store(allowed, std::memory_order_relaxed);
}

#if defined(__x86_64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <immintrin.h>

namespace {

// Little-endian words laid out in memory are the round key's bytes in order.
__attribute__((target("aes,sse2"))) inline __m128i RoundKey(const std::uint32_t* keys, int r) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 4 * r));
}

const bool kHasAes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");

template <bool Encrypt>
__attribute__((target("aes,sse2"))) void Rounds(std::uint8_t* block, const std::uint32_t* keys,
                                                int rounds) noexcept {
    __m128i s =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), RoundKey(keys, 0));
    for (int r = 1; r < rounds; ++r)
        s = Encrypt ? _mm_aesenc_si128(s, RoundKey(keys, r))
                    : _mm_aesdec_si128(s, RoundKey(keys, r));
    s = Encrypt ? _mm_aesenclast_si128(s, RoundKey(keys, rounds))
                : _mm_aesdeclast_si128(s, RoundKey(keys, rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), s);
}

} // namespace

bool AesInstructionsUsable() noexcept {
    return kHasAes && gAllowed.load(std::memory_order_relaxed);
}

void AesEncryptRounds(std::uint8_t* block, const std::uint32_t* keys, int rounds) noexcept {
    Rounds<true>(block, keys, rounds);
}

void AesDecryptRounds(std::uint8_t* block, const std::uint32_t* keys, int rounds) noexcept {
    Rounds<false>(block, keys, rounds);
}

#else

bool AesInstructionsUsable() noexcept {
    return false;
}

void AesEncryptRounds(std::uint8_t*, const std::uint32_t*, int) noexcept {}

void AesDecryptRounds(std::uint8_t*, const std::uint32_t*, int) noexcept {}

#endif
