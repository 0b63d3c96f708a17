/*
 * Tests the CRC-32 routine, whose running value lives in a per-thread Crc32Register that callers
 * zero first. The expected values assume a register starting at zero with no final inversion.
 * Feeding the data in pieces must give the same result as one call.
 */
#include "core/Crc32.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Zeroes the register first, so each result depends only on bytes.
uint32_t CrcOf(const std::string& bytes) {
    Crc32Register = 0;
    UpdateCrc32(bytes.data(), static_cast<int64_t>(bytes.size()));
    return Crc32Register;
}

} // namespace

TEST(Crc32Test, RegisterStartsAtZeroWithoutFinalInversion) {
    struct Case {
        std::string bytes;
        uint32_t crc;
    };
    const Case cases[] = {{"", 0x00000000u}, {"abc", 0xCA6598D0u}, {"123456789", 0x2DFD2D88u}};
    for (const Case& c : cases) {
        EXPECT_EQ(CrcOf(c.bytes), c.crc) << c.bytes;
    }
}

TEST(Crc32Test, FeedingInPiecesGivesTheSameRegister) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    Crc32Register = 0;
    // UpdateCrc32 returns the count it consumed, and a zero length leaves the register unchanged.
    EXPECT_EQ(UpdateCrc32(text.data(), 10), 10);
    EXPECT_EQ(UpdateCrc32(text.data() + 10, static_cast<int64_t>(text.size()) - 10),
              static_cast<int64_t>(text.size()) - 10);
    EXPECT_EQ(UpdateCrc32(text.data(), 0), 0);
    EXPECT_EQ(Crc32Register, CrcOf(text));
}

// The other thread's CrcOf zeroes and fills only its own register, so the main thread's value for
// "abc" survives.
TEST(Crc32Test, EachThreadHasItsOwnRegister) {
    Crc32Register = 0;
    UpdateCrc32("abc", 3);
    uint32_t other = 0;
    std::thread([&] { other = CrcOf("123456789"); }).join();
    EXPECT_EQ(Crc32Register, 0xCA6598D0u);
    EXPECT_EQ(other, 0x2DFD2D88u);
}
