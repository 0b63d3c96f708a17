#include "dbengine/storage/TQLMPageImageStore.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int32_t kPageSize = 8;

std::vector<uint8_t> Image(uint8_t fill) {
    return std::vector<uint8_t>(kPageSize, fill);
}

// The byte an image of the page holds at that counter, or 0 without one.
uint8_t Fetched(TQLMPageImageStore& store, int32_t pageNo, int32_t counter) {
    std::vector<uint8_t> image(kPageSize, 0);
    return store.Fetch(pageNo, counter, image.data()) ? image[0] : 0;
}

// Only an image of the counter asked for is given; the store never holds
// more than its capacity, and what goes to make room is the oldest page.
TEST(TQLMPageImageStore, GivesImagesOfTheCounterAskedForWithinItsCapacity) {
    TQLMPageImageStore store(3, kPageSize);
    for (int32_t pageNo = 1; pageNo <= 3; ++pageNo)
        store.Keep(pageNo, 7, Image(static_cast<uint8_t>(pageNo)).data());
    EXPECT_EQ(Fetched(store, 2, 7), 2);
    EXPECT_EQ(Fetched(store, 2, 8), 0) << "another counter";
    store.Keep(4, 7, Image(4).data());
    EXPECT_EQ(store.Size(), 3u);
    EXPECT_EQ(Fetched(store, 4, 7), 4);
    EXPECT_EQ(Fetched(store, 1, 7), 0);
    EXPECT_EQ(Fetched(store, 2, 7), 2);

    store.Keep(2, 8, Image(20).data());
    store.Advance(7, 8);
    EXPECT_EQ(Fetched(store, 2, 8), 20) << "kept anew at the new counter";
    EXPECT_EQ(Fetched(store, 4, 8), 4) << "carried over to the new counter";
    EXPECT_EQ(Fetched(store, 4, 7), 0);

    store.Forget(4);
    EXPECT_EQ(Fetched(store, 4, 8), 0);
    EXPECT_EQ(store.Buffers(), 3u) << "a forgotten page's buffer stays for the next";
    store.Release(2);
    store.Release(2);
    EXPECT_EQ(Fetched(store, 2, 8), 0);
    EXPECT_EQ(store.Buffers(), 2u) << "a released page's buffer goes";
    store.Keep(2, 8, Image(20).data());
    store.Keep(5, 8, Image(5).data());
    store.Keep(6, 8, Image(6).data());
    store.ForgetFrom(5);
    EXPECT_EQ(Fetched(store, 5, 8) + Fetched(store, 6, 8), 0);
    EXPECT_EQ(Fetched(store, 2, 8), 20);
    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(Fetched(store, 2, 8), 0);
}

// Pages of a stream take each other's room and leave the pages kept
// before alone; a streamed page found again once its stream has moved on
// stays like any other, one found while the stream is still near does not.
TEST(TQLMPageImageStore, StreamedPagesMakeRoomForEachOther) {
    TQLMPageImageStore store(40, kPageSize); // a ring of 10 streamed pages
    for (int32_t pageNo = 1; pageNo <= 30; ++pageNo)
        store.Keep(pageNo, 7, Image(1).data());
    for (int32_t pageNo = 100; pageNo < 110; ++pageNo)
        store.Keep(pageNo, 7, Image(2).data(), true);
    EXPECT_EQ(Fetched(store, 100, 7), 2) << "found again ten pages on";
    store.Keep(110, 7, Image(2).data(), true);
    EXPECT_EQ(Fetched(store, 110, 7), 2) << "found again at once";
    for (int32_t pageNo = 111; pageNo < 200; ++pageNo) {
        store.Keep(pageNo, 7, Image(2).data(), true);
        ASSERT_LE(store.Size(), store.Capacity());
    }
    int32_t kept = 0;
    for (int32_t pageNo = 1; pageNo <= 30; ++pageNo)
        kept += store.Holds(pageNo, 7);
    EXPECT_EQ(kept, 29) << "the pages kept before the stream, less the one page 100 replaced";
    EXPECT_TRUE(store.Holds(100, 7));
    EXPECT_FALSE(store.Holds(110, 7));
    EXPECT_TRUE(store.Holds(199, 7) && store.Holds(190, 7) && !store.Holds(189, 7))
        << "the last ten of the stream";
    // Streamed again soon after it left, a page stays like any other; one
    // that left long ago is streamed as before.
    store.Keep(185, 7, Image(5).data(), true);
    store.Keep(150, 7, Image(5).data(), true);
    for (int32_t pageNo = 500; pageNo < 510; ++pageNo)
        store.Keep(pageNo, 7, Image(2).data(), true);
    EXPECT_EQ(Fetched(store, 185, 7), 5);
    EXPECT_FALSE(store.Holds(150, 7));

    for (int32_t pageNo = 300; pageNo < 340; ++pageNo) {
        store.Keep(pageNo, 7, Image(3).data());
        ASSERT_LE(store.Size(), store.Capacity());
    }
    EXPECT_EQ(Fetched(store, 339, 7), 3);
    store.Forget(339);
    store.Keep(400, 7, Image(4).data(), true);
    EXPECT_EQ(store.Size(), store.Capacity()) << "a forgotten page's room is used again";
    store.Clear();
    for (int32_t pageNo = 1; pageNo <= 50; ++pageNo)
        store.Keep(pageNo, 8, Image(4).data(), true);
    EXPECT_EQ(store.Size(), 40u) << "streamed pages fill free room";
    EXPECT_EQ(Fetched(store, 50, 8), 4);
}

// A look ahead finds the image whatever its counter and does not count as
// a use: a page only looked at is still the one the clock takes next, and
// a look keeps no image from going.
TEST(TQLMPageImageStore, LookAheadIsNoUse) {
    TQLMPageImageStore store(3, kPageSize);
    store.Keep(1, 5, Image(1).data());
    store.Keep(2, 7, Image(2).data());
    store.Keep(3, 7, Image(3).data());
    EXPECT_EQ(Fetched(store, 2, 7), 2);
    const uint8_t* seen = store.Peek(1);
    ASSERT_NE(seen, nullptr) << "an image of an older counter";
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(store.Peek(4), nullptr);
    store.Keep(4, 7, Image(4).data());
    EXPECT_EQ(store.Peek(1), nullptr) << "looked at only, so the one to go";
    EXPECT_EQ(Fetched(store, 2, 7), 2);
    EXPECT_EQ(Fetched(store, 3, 7), 3);
    store.Forget(2);
    EXPECT_EQ(store.Peek(2), nullptr);
}

// A stream through more pages than the store holds takes no more fresh
// buffers than its ring, however much room is free: each would cost a page
// fault for a page not asked for again. Buffers the store has already
// serve it, and pages kept apart from the stream still take free room.
TEST(TQLMPageImageStore, StreamsTakeNoFreshBuffersPastTheirRing) {
    TQLMPageImageStore store(40, kPageSize); // a ring of 10 streamed pages
    for (int32_t pageNo = 1; pageNo <= 100; ++pageNo)
        store.Keep(pageNo, 7, Image(static_cast<uint8_t>(pageNo)).data(), true);
    EXPECT_EQ(store.Buffers(), 10u);
    for (int32_t pageNo = 91; pageNo <= 100; ++pageNo)
        EXPECT_EQ(Fetched(store, pageNo, 7), pageNo) << "the last ten of the stream";
    EXPECT_FALSE(store.Holds(90, 7));
    for (int32_t pageNo = 200; pageNo < 220; ++pageNo)
        store.Keep(pageNo, 7, Image(1).data());
    EXPECT_EQ(store.Buffers(), 30u);
    store.Clear();
    for (int32_t pageNo = 300; pageNo < 400; ++pageNo)
        store.Keep(pageNo, 8, Image(2).data(), true);
    EXPECT_EQ(store.Buffers(), 30u) << "the buffers kept serve the stream";
    EXPECT_EQ(store.Size(), 30u);
}

} // namespace

// A room below the capacity drops images (and their buffers) beyond it and
// bounds what is kept after; the images kept are still the right ones, and
// a wider room lets the store grow again.
TEST(TQLMPageImageStore, KeepsNoMoreBuffersThanItsRoom) {
    TQLMPageImageStore store(8, kPageSize);
    for (int32_t pageNo = 0; pageNo < 8; ++pageNo)
        store.Keep(pageNo, 1, Image(static_cast<uint8_t>(pageNo)).data());
    store.Forget(7);
    EXPECT_EQ(store.Buffers(), 8u);
    store.SetRoom(3);
    EXPECT_EQ(store.Buffers(), 3u);
    EXPECT_EQ(store.Size(), 3u);
    for (int32_t pageNo = 10; pageNo < 20; ++pageNo) {
        store.Keep(pageNo, 1, Image(static_cast<uint8_t>(pageNo)).data());
        EXPECT_EQ(Fetched(store, pageNo, 1), pageNo);
        EXPECT_LE(store.Buffers(), 3u);
    }
    int kept = 0;
    for (int32_t pageNo = 0; pageNo < 20; ++pageNo)
        if (store.Holds(pageNo, 1)) {
            EXPECT_EQ(Fetched(store, pageNo, 1), pageNo);
            ++kept;
        }
    EXPECT_EQ(kept, 3);
    store.SetRoom(0);
    EXPECT_EQ(store.Buffers(), 0u);
    store.Keep(30, 1, Image(30).data());
    EXPECT_FALSE(store.Holds(30, 1));
    store.SetRoom(store.Capacity());
    for (int32_t pageNo = 0; pageNo < 8; ++pageNo)
        store.Keep(pageNo, 2, Image(static_cast<uint8_t>(pageNo)).data());
    EXPECT_EQ(store.Buffers(), 8u);
    EXPECT_EQ(Fetched(store, 5, 2), 5);
}
