/*
 * Computes the CRC-32 of a long run by carry-less multiplication on x86-64 when the processor
 * supports it. FoldCrc32 takes only the run's whole 16-byte blocks, and only when there are at
 * least four of them. It hands them to Folded, which keeps four 128-bit accumulators for 64 bytes
 * a step, merges them into one, folds in any remaining single blocks, and reduces the result to
 * the 32-bit register. On other builds FoldCrc32 always declines, leaving the caller's byte-wise
 * path to do the work.
 */
#include "dbengine/base/Crc32Folding.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// Powers of x modulo the reflected polynomial 0xEDB88320 (bit-reflected,
// shifted by one), for folding 512, 128 and 64 bits ahead, and the Barrett
// reduction's constants.
alignas(16) constexpr std::uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t kFold64[2] = {0x0163cd6124, 0};
alignas(16) constexpr std::uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

// Multiplies x's low and high halves by k's matching halves, then adds both products and the next
// block. This advances x by the distance that k encodes.
__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t
Folded(std::uint32_t crc, const std::uint8_t* p, std::size_t blocks) {
    const auto load = [](const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // The incoming register is xored into the first four bytes, which is how a reflected CRC
    // continues from an earlier value.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    // The four blocks just loaded are accounted for here. Folded needs blocks >= 4, which
    // FoldCrc32's 64-byte minimum guarantees.
    blocks -= 4;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    for (; blocks >= 4; blocks -= 4, p += 64) {
        x1 = Fold(x1, k, load(p));
        x2 = Fold(x2, k, load(p + 16));
        x3 = Fold(x3, k, load(p + 32));
        x4 = Fold(x4, k, load(p + 48));
    }
    // The four accumulators are merged into x1 at 128-bit distances, then the leftover blocks
    // (fewer than four) fold in one at a time. Example: 130 bytes gives 8 blocks, one pass of the
    // wide loop and no single folds.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    for (; blocks > 0; --blocks, p += 16)
        x1 = Fold(x1, k, load(p));

    // 128 bits to 64, then Barrett's reduction to 32.
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00),
                       _mm_srli_si128(x1, 4));
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    __m128i x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, mask), k, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2r), 1));
}

const bool kHasFolding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");

} // namespace

bool FoldCrc32(std::uint32_t& crc, const void* data, std::size_t size, std::size_t& done) {
    if (!kHasFolding || size < 64)
        return false;
    // Example: size 100 gives 6 blocks, so done is 96 and the last 4 bytes stay with the caller.
    const std::size_t blocks = size / 16;
    crc = Folded(crc, static_cast<const std::uint8_t*>(data), blocks);
    done = blocks * 16;
    return true;
}

#else

bool FoldCrc32(std::uint32_t&, const void*, std::size_t, std::size_t&) {
    return false;
}

#endif
