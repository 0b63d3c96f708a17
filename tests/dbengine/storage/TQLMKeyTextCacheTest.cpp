#include "dbengine/storage/TQLMKeyTextCache.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <string_view>

namespace {

std::string TextOf(int64_t offset) {
    return "t" + std::to_string(offset);
}

// What the process's heap holds, mapped blocks too, where the allocator
// tells (0 otherwise).
size_t HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The owner makes room before each text, as a comparison does.
void KeepAll(TQLMKeyTextCache& cache, int64_t count) {
    for (int64_t offset = 0; offset < count; ++offset) {
        cache.MakeRoom();
        if (cache.Find(offset).data() == nullptr)
            cache.Keep(offset, TextOf(offset));
        if (offset % 4096 == 0) {
            ASSERT_LE(cache.Bytes(), TQLMKeyTextCache::kMostBytes) << offset;
        }
    }
}

// A million short texts: every byte the cache holds, map and blocks
// included, stays within its bound, and it still answers for the texts it
// was given last.
TEST(TQLMKeyTextCache, HoldsNoMoreThanItsBoundAndKeepsTheLastTexts) {
    constexpr int64_t kTexts = 1'000'000;
    const size_t heapBefore = HeapBytes();
    TQLMKeyTextCache cache;
    KeepAll(cache, kTexts);
    cache.CheckInvariants();
    EXPECT_LE(cache.Bytes(), TQLMKeyTextCache::kMostBytes);
    if (heapBefore > 0) {
        EXPECT_LE(HeapBytes() - heapBefore, TQLMKeyTextCache::kMostBytes + (size_t{1} << 20));
    }
    for (int64_t offset = kTexts - 10'000; offset < kTexts; ++offset)
        ASSERT_EQ(cache.Find(offset), TextOf(offset)) << offset;
    EXPECT_EQ(cache.Find(0).data(), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.Find(kTexts - 1).data(), nullptr);
    EXPECT_EQ(cache.Bytes(), 0u);
}

// Texts handed out stay where they are until the owner makes room, even
// where the cache is full: the next text is then not kept but handed back.
// After room is made the older texts are still found, and a text found
// there moves into the newer generation.
TEST(TQLMKeyTextCache, HandsOutTextsThatStayUntilRoomIsMade) {
    TQLMKeyTextCache cache;
    const std::string big(TQLMKeyTextCache::kBlockBytes / 2, 'x');
    int64_t offset = 0;
    const std::string_view first = cache.Keep(offset, big);
    ASSERT_NE(first.data(), big.data());
    std::string_view last;
    std::string other = big;
    // Keep until a text is handed back uncopied: the newer generation is full.
    do {
        other[0] = static_cast<char>('a' + offset % 26);
        last = cache.Keep(++offset, other);
    } while (last.data() != other.data());
    EXPECT_EQ(first, big);
    EXPECT_EQ(cache.Find(offset).data(), nullptr);
    EXPECT_EQ(cache.Find(0), big);
    cache.CheckInvariants();

    cache.MakeRoom();
    const std::string_view found = cache.Find(0);
    EXPECT_EQ(found, big);
    EXPECT_NE(found.data(), first.data()) << "moved into the newer generation";
    cache.Keep(offset, other);
    EXPECT_EQ(cache.Find(offset), other);
    EXPECT_EQ(cache.Find(offset - 1).substr(1), big.substr(1));
    cache.CheckInvariants();
    EXPECT_LE(cache.Bytes(), TQLMKeyTextCache::kMostBytes);

    // Texts longer than a block are not kept.
    const std::string huge(TQLMKeyTextCache::kBlockBytes + 1, 'y');
    EXPECT_EQ(cache.Keep(offset + 1, huge).data(), huge.data());
    EXPECT_EQ(cache.Find(offset + 1).data(), nullptr);
}

} // namespace
