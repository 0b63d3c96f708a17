#pragma once

#include <cstdint>

// Single DES (FIPS 46-3) on 64-bit blocks held as two big-endian 32-bit halves.
// A schedule is 32 words: per round the eight 6-bit subkey chunks, four per word.
namespace des {

constexpr int kScheduleWords = 32;

// Makes the encryption schedule of an 8-byte key (parity bits ignored) and, when
// decrypt is set, the same subkeys in reverse round order.
void MakeSchedule(const std::uint8_t* key, bool decrypt, std::uint32_t* schedule);
// One DES pass over the block (w[0], w[1]) with a schedule.
void Crypt(std::uint32_t* w, const std::uint32_t* schedule);

} // namespace des
