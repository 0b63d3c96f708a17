/*
 * Runs AES rounds and CBC-style chaining on x86-64 through the processor's AES instructions; other
 * builds get empty stubs. Rounds applies one whole cipher pass to a single block in place. Chain
 * keeps every round key in registers and threads the chaining register through a run of blocks.
 * AesInstructionsUsable combines a processor check made once at start-up with a flag that
 * SetAesInstructionsAllowed can flip from any thread. Callers consult it before the other entry
 * points, because the stubs leave blocks untouched.
 */
#include "dbengine/base/AesRounds.h"

#include <atomic>

namespace {

// Relaxed ordering is enough here, because the flag only picks a path and guards no other data.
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

// Evaluated once during static initialisation. The target attributes let the intrinsics compile
// without enabling AES for the whole file, so this check is what keeps them off processors that
// lack the instructions.
const bool kHasAes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");

template <bool Encrypt>
__attribute__((target("aes,sse2"))) void Rounds(std::uint8_t* block, const std::uint32_t* keys,
                                                int rounds) noexcept {
    // Example with rounds = 10: key 0 is xored in, keys 1 to 9 take full rounds and key 10 takes
    // the last round, so 11 keys (44 words) are read.
    __m128i s =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), RoundKey(keys, 0));
    for (int r = 1; r < rounds; ++r)
        s = Encrypt ? _mm_aesenc_si128(s, RoundKey(keys, r))
                    : _mm_aesdec_si128(s, RoundKey(keys, r));
    s = Encrypt ? _mm_aesenclast_si128(s, RoundKey(keys, rounds))
                : _mm_aesdeclast_si128(s, RoundKey(keys, rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), s);
}

// The round keys stay in registers over the whole run, and the block never
// leaves one between the xor, the rounds and the chaining: per block the loop
// is the rounds and three xors.
template <int R, bool Cts>
__attribute__((target("aes,sse2"))) void
Chain(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, std::uint8_t* feedback,
      std::uint8_t* last, const std::uint32_t* keys) noexcept {
    // All R + 1 keys are loaded once, so the per-block loop does not reload them. R is a template
    // constant, so the array size is fixed.
    __m128i k[R + 1];
    for (int r = 0; r <= R; ++r)
        k[r] = RoundKey(keys, r);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    // Starting s at the register means that with blocks == 0, `last` receives the unchanged
    // chaining register and nothing is written to out.
    __m128i s = f;
    for (std::size_t b = 0; b < blocks; ++b) {
        // The whole block is loaded before the store below, which is what lets in and out be the
        // same buffer.
        s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b));
        s = _mm_xor_si128(_mm_xor_si128(s, f), k[0]);
        for (int r = 1; r < R; ++r)
            s = _mm_aesenc_si128(s, k[r]);
        s = _mm_aesenclast_si128(s, k[R]);
        // In plain CBC the next register is the enciphered block. With Cts it becomes the old
        // register xor that block.
        f = Cts ? _mm_xor_si128(f, s) : s;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), s);
    }
    // The register is written back so that a later call continues the chain where this one
    // stopped.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), s);
}

// Turns the run-time cts flag into a template argument, so the per-block loop has no branch.
template <int R>
void ChainOf(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, std::uint8_t* feedback,
             std::uint8_t* last, const std::uint32_t* keys, bool cts) noexcept {
    if (cts)
        Chain<R, true>(in, out, blocks, feedback, last, keys);
    else
        Chain<R, false>(in, out, blocks, feedback, last, keys);
}

} // namespace

bool AesInstructionsUsable() noexcept {
    return kHasAes && gAllowed.load(std::memory_order_relaxed);
}

void AesEncryptChain(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                     std::uint8_t* feedback, std::uint8_t* last, const std::uint32_t* keys,
                     int rounds, bool cts) noexcept {
    // Any round count other than 10 or 12 is run as 14, and the key array must then hold 60 words.
    if (rounds == 10)
        ChainOf<10>(in, out, blocks, feedback, last, keys, cts);
    else if (rounds == 12)
        ChainOf<12>(in, out, blocks, feedback, last, keys, cts);
    else
        ChainOf<14>(in, out, blocks, feedback, last, keys, cts);
}

void AesEncryptRounds(std::uint8_t* block, const std::uint32_t* keys, int rounds) noexcept {
    Rounds<true>(block, keys, rounds);
}

void AesDecryptRounds(std::uint8_t* block, const std::uint32_t* keys, int rounds) noexcept {
    Rounds<false>(block, keys, rounds);
}

#else

// On builds that are not little-endian x86-64, nothing reports usable and every entry point
// returns without touching its buffers.
bool AesInstructionsUsable() noexcept {
    return false;
}

void AesEncryptRounds(std::uint8_t*, const std::uint32_t*, int) noexcept {}

void AesDecryptRounds(std::uint8_t*, const std::uint32_t*, int) noexcept {}

void AesEncryptChain(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t*,
                     const std::uint32_t*, int, bool) noexcept {}

#endif
