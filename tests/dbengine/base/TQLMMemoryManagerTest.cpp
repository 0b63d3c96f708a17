/*
 * Tests for the counting memory manager. Allocation zeroes blocks and counts only the bytes
 * callers ask for, and call counters and a peak are kept. A write past the end is caught when the
 * block is freed, and pointers that are not a block start are refused. The tests also cover
 * reallocation, byte limits and overlapping moves. The last test shows the scoped TQLMMemoryBlock
 * returning its bytes to the process-wide MemoryManager().
 */
#include "dbengine/base/TQLMMemoryManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(TQLMMemoryManager, AllocatesZeroedBlocksAndCountsUserBytes) {
    TQLMMemoryManager mm;
    // A zero-byte request is refused.
    EXPECT_EQ(CodeOf([&] { mm.GetMem(0); }), 30286);
    void* p = mm.AllocMem(5);
    EXPECT_EQ(mm.AllocatedBytes(), 5);
    EXPECT_EQ(mm.GetMemSize(p), 5);
    EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0", 5), 0);
    void* q = mm.GetMem(2000000); // large blocks take another allocation method
    std::memset(q, 0x5A, 2000000);
    // Only user bytes are counted, 5 + 2,000,000, with no overhead.
    EXPECT_EQ(mm.AllocatedBytes(), 2000005);
    mm.FreeAndNillMem(q);
    mm.FreeAndNillMem(p);
    // FreeAndNillMem also clears the caller's pointer.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.AllocatedBytes(), 0);
    // The peak stays at its highest point after the frees.
    EXPECT_EQ(mm.Peak(), 2000005);
    EXPECT_EQ(mm.GetMemSize(nullptr), 0);
    // AllocMem's own use of GetMem is not counted as a caller's GetMem.
    EXPECT_EQ(mm.AllocMemCalls(), 1);
    // The two GetMem calls are the refused zero-byte request and the large block, so a refused
    // call is still counted.
    EXPECT_EQ(mm.GetMemCalls(), 2);
    EXPECT_EQ(mm.FreeAndNillMemCalls(), 2);
}

TEST(TQLMMemoryManager, OverrunIsDetectedAfterTheBlockIsFreed) {
    TQLMMemoryManager mm;
    auto* p = static_cast<char*>(mm.GetMem(8));
    // One byte past the 8-byte block; nothing notices until the free.
    p[8] = 'x';
    void* v = p;
    EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(v); }), 30137);
    // Even after reporting the overrun the block is released and the pointer cleared.
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(mm.AllocatedBytes(), 0);
}

TEST(TQLMMemoryManager, ForeignPointersAreRefused) {
    TQLMMemoryManager mm;
    auto* p = static_cast<char*>(mm.AllocMem(64));
    void* middle = p + 32;
    // A pointer into the middle of a block is refused by free, realloc and size query, each with
    // its own code.
    EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(middle); }), 30001);
    EXPECT_EQ(CodeOf([&] { mm.ReallocMem(middle, 10); }), 30002);
    EXPECT_EQ(CodeOf([&] { mm.GetMemSize(middle); }), 30005);
    mm.FreeAndNillMem(p);
}

TEST(TQLMMemoryManager, ReallocKeepsDataAndZeroesTheGrownPart) {
    TQLMMemoryManager mm;
    auto* p = static_cast<char*>(mm.GetMem(10));
    std::memcpy(p, "0123456789", 10);
    char* before = p;
    // The 10 old bytes are copied and the 10 new ones zeroed.
    mm.ReallocMemZeroed(p, 20);
    EXPECT_NE(p, before); // always a new block
    EXPECT_EQ(std::memcmp(p, "0123456789\0\0\0\0\0\0\0\0\0\0", 20), 0);
    mm.ReallocMem(p, 4);
    EXPECT_EQ(std::memcmp(p, "0123", 4), 0);
    EXPECT_EQ(mm.AllocatedBytes(), 4);
    EXPECT_EQ(mm.ReallocMemCalls(), 2);
    // Reallocation's own use of GetMem adds nothing to GetMemCalls.
    EXPECT_EQ(mm.GetMemCalls(), 1);
    // Failures inside are reported as the reallocation's own error.
    EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, 0); }), 30014);
    // Writes one byte past the 4-byte block, so the next reallocation finds the overrun when it
    // frees the old block.
    p[4] = '!';
    EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, 8); }), 30014);
    EXPECT_EQ(mm.AllocatedBytes(), 8); // the old block is gone, the new one kept
    mm.FreeAndNillMem(p);
}

TEST(TQLMMemoryManager, LimitAndImpossibleSizes) {
    TQLMMemoryManager mm;
    mm.SetByteLimit(100);
    void* p = mm.GetMem(60);
    try {
        // 60 bytes are held, and 60 + 41 = 101 goes past the 100-byte limit.
        mm.GetMem(41);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(), "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
    }
    EXPECT_LE(mm.GetAvailableMemory(), 100);
    EXPECT_EQ(mm.AvailableMemory(), static_cast<uint32_t>(mm.GetAvailableMemory()));
    mm.FreeAndNillMem(p);
    // After this, available memory is positive again, so a limit of 0 does not cap memory at zero
    // bytes.
    mm.SetByteLimit(0);
    EXPECT_EQ(CodeOf([&] { mm.GetMem(-5); }), 30015);
    EXPECT_GT(mm.GetAvailableMemory(), 0);
}

TEST(TQLMMemoryManager, SafeMoveShiftsOverlappingBytes) {
    char up[] = "abcdefgh";
    // The first argument is the source and the second the destination. Copying "abcdef" two bytes
    // higher over itself gives "ababcdef".
    TQLMMemoryManager::SafeMove(up, up + 2, 6);
    EXPECT_STREQ(up, "ababcdef");
    char down[] = "abcdefgh";
    TQLMMemoryManager::SafeMove(down + 1, down, 7);
    EXPECT_STREQ(down, "bcdefghh");
}

TEST(TQLMMemoryBlock, ReturnsItsBlockToTheProcessManager) {
    int64_t before = MemoryManager().AllocatedBytes();
    {
        TQLMMemoryBlock block(16, true);
        EXPECT_EQ(block.Size(), 16);
        block.Resize(32, true);
        EXPECT_EQ(block.Bytes()[31], 0);
        TQLMMemoryBlock moved = std::move(block);
        // The moved-from block tests false, and only the 32-byte block stays counted.
        EXPECT_FALSE(block);
        EXPECT_EQ(MemoryManager().AllocatedBytes(), before + 32);
    }
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

} // namespace
