#pragma once

#include <cstddef>
#include <cstdint>

// The AES rounds through the processor's AES instructions. The round keys are
// the table code's: the encryption schedule as little-endian words, and for
// decryption the equivalent inverse cipher's (reversed, inner keys through
// InvMixColumns), both 4 * (rounds + 1) words.

// True when the processor has the AES instructions and they are not turned off.
bool AesInstructionsUsable() noexcept;
void AesEncryptRounds(std::uint8_t* block, const std::uint32_t* keys, int rounds) noexcept;
void AesDecryptRounds(std::uint8_t* block, const std::uint32_t* keys, int rounds) noexcept;

// CBC (or, with `cts`, CTS) encipherment of whole 16-byte blocks: each block
// is the text xor the chaining register, enciphered; the register becomes the
// block (CTS: the register xor the block). `in` may be `out`. `last` gets the
// last block enciphered. Only where AesInstructionsUsable().
void AesEncryptChain(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                     std::uint8_t* feedback, std::uint8_t* last, const std::uint32_t* keys,
                     int rounds, bool cts) noexcept;

// Lets tests run the table code on a processor that has the instructions.
void SetAesInstructionsAllowed(bool allowed) noexcept;
