#include "dbengine/storage/TQLMItemPlaces.h"

#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMMemoryPageManager.h"
#include "platform/rtl/InvariantChecks.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Writes an items map of (item number, size) entries at the end of the
// page's data area.
void WriteMap(TQLMPage& page, const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
    uint8_t* end = page.GetData() + page.GetDataSize();
    PutLE<uint16_t>(end - 2, static_cast<uint16_t>(entries.size()));
    uint8_t* map = end - 2 - 4 * entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        PutLE<uint16_t>(map + 4 * i, entries[i].first);
        PutLE<uint16_t>(map + 4 * i + 2, entries[i].second);
    }
}

// Places are answered only while the page of that number carries the map
// they were built from: a changed size moves the items after it, and a new
// entry changes the count.
TEST(TQLMItemPlaces, HoldOnlyForTheMapTheyWereBuiltFrom) {
    TQLMMemoryPageManager manager;
    TQLMPage page(&manager);
    page.AllocateBuffer();
    page.PageNo = 4;
    const std::vector<std::pair<uint16_t, uint16_t>> map = {{1, 10}, {0, 20}, {2, 30}};
    WriteMap(page, map);

    TQLMItemPlaces places;
    int32_t offset = 0;
    int32_t size = 0;
    places.Seen(page);
    EXPECT_FALSE(places.Find(page, 2, offset, size)) << "kept from the second look only";
    places.Seen(page);
    ASSERT_TRUE(places.Find(page, 2, offset, size));
    EXPECT_EQ(offset, 30);
    EXPECT_EQ(size, 30);
    ASSERT_TRUE(places.Find(page, 7, offset, size));
    EXPECT_EQ(size, -1);

    std::memset(page.GetData(), 0x5A, 60); // the items' bytes only
    EXPECT_TRUE(places.Find(page, 0, offset, size));

    const struct {
        const char* change;
        std::vector<std::pair<uint16_t, uint16_t>> map;
        int32_t pageNo;
    } cases[] = {
        {"a size changed", {{1, 12}, {0, 20}, {2, 30}}, 4},
        {"an entry added", {{1, 10}, {0, 20}, {2, 30}, {3, 5}}, 4},
        {"an item number changed", {{1, 10}, {3, 20}, {2, 30}}, 4},
        {"another page", map, 5},
    };
    for (const auto& c : cases) {
        WriteMap(page, c.map);
        page.PageNo = c.pageNo;
        EXPECT_FALSE(places.Find(page, 2, offset, size)) << c.change;
        WriteMap(page, map);
        page.PageNo = 4;
        EXPECT_TRUE(places.Find(page, 2, offset, size)) << c.change;
    }
}

// A vouch stands for the bytes a session sees under one stamp: places whose
// map was compared under another stamp, for another session, without a vouch,
// or carried through a removal since, are served only after the compare.
TEST(TQLMItemPlaces, CompareTheMapUnlessTheSameVouchStandsForIt) {
    TQLMMemoryPageManager manager;
    const std::vector<std::pair<uint16_t, uint16_t>> map = {{1, 10}, {0, 20}, {2, 30}};
    const TQLMItemPlaces::TVouch vouch{7, {11, 3}};
    const TQLMItemPlaces::TVouch laterStamp{7, {12, 3}};
    const TQLMItemPlaces::TVouch otherCounter{7, {11, 4}};
    const TQLMItemPlaces::TVouch otherSession{8, {11, 3}};
    const struct {
        const char* name;
        const TQLMItemPlaces::TVouch* vouch;
        bool removal; // an item removed from the page since the places were vouched for
    } cases[] = {
        {"a later stamp", &laterStamp, false},
        {"another storage counter", &otherCounter, false},
        {"another session", &otherSession, false},
        {"no vouch", nullptr, false},
        {"the same vouch after a removal", &vouch, true},
    };
    for (const auto& c : cases) {
        TQLMPage page(&manager);
        page.AllocateBuffer();
        page.PageNo = 4;
        WriteMap(page, map);
        TQLMItemPlaces places;
        places.Seen(page, &vouch);
        places.Seen(page, &vouch);
        int32_t offset = 0;
        int32_t size = 0;
        ASSERT_TRUE(places.Find(page, 2, offset, size, &vouch)) << c.name;
        if (c.removal) {
            TQLMItemPlaces::TEntry entry;
            ASSERT_TRUE(places.FindEntry(page, 0, entry)) << c.name;
            WriteMap(page, {{1, 10}, {2, 30}});
            places.Removed(page, 0, entry);
        }
        WriteMap(page, {{1, 10}, {0, 21}, {2, 30}}); // item 2 moved
        EXPECT_FALSE(places.Find(page, 2, offset, size, c.vouch)) << c.name;
        WriteMap(page, map);
        places.Seen(page, c.vouch);
        places.Seen(page, c.vouch);
        ASSERT_TRUE(places.Find(page, 2, offset, size, c.vouch)) << c.name;
        EXPECT_EQ(offset, 30) << c.name;
    }
}

// Under the vouch it was compared under, the map is not compared again; a
// checked run compares it all the same and names a copy that differs.
TEST(TQLMItemPlaces, ServeAVouchedCopyWithoutTheCompare) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMMemoryPageManager manager;
    TQLMPage page(&manager);
    page.AllocateBuffer();
    page.PageNo = 4;
    WriteMap(page, {{1, 10}, {0, 20}, {2, 30}});
    const TQLMItemPlaces::TVouch vouch{7, {11, 3}};
    TQLMItemPlaces places;
    places.Seen(page, &vouch);
    places.Seen(page, &vouch);
    // Bytes that no copy under this vouch could carry: the places show
    // whether the map was looked at.
    WriteMap(page, {{1, 10}, {0, 21}, {2, 30}});
    int32_t offset = 0;
    int32_t size = 0;
    {
        const InvariantChecks::TScope checks(false);
        ASSERT_TRUE(places.Find(page, 2, offset, size, &vouch));
        EXPECT_EQ(offset, 30);
    }
    const InvariantChecks::TScope checks(true);
    EXPECT_THROW(places.Find(page, 2, offset, size, &vouch), std::logic_error);
}

// Takes entry `index` out of the page's items map as a delete does: the
// entries before it move one place towards the count.
void RemoveEntry(TQLMPage& page, int32_t index) {
    uint8_t* end = page.GetData() + page.GetDataSize();
    const uint16_t count = GetLE<uint16_t>(end - 2);
    uint8_t* map = end - 2 - 4 * count;
    std::memmove(map + 4, map, 4 * static_cast<size_t>(index));
    PutLE<uint16_t>(end - 2, static_cast<uint16_t>(count - 1));
}

// Places carried through removals answer as places built from the changed
// map would, for every number, over more removals than are followed
// without a new build; numbers in map order or not.
TEST(TQLMItemPlaces, FollowRemovalsAsANewBuildWould) {
    std::vector<std::pair<uint16_t, uint16_t>> shuffled;
    std::vector<std::pair<uint16_t, uint16_t>> rising;
    for (uint16_t n = 0; n < 40; ++n) {
        shuffled.push_back({static_cast<uint16_t>(n * 17 % 40), static_cast<uint16_t>(8 + n % 5)});
        rising.push_back({static_cast<uint16_t>(2 * n), static_cast<uint16_t>(9 + n % 3)});
    }
    const struct {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> map;
        std::vector<uint16_t> removed; // item numbers, in order
    } cases[] = {
        {"rising, first and last", {{0, 10}, {1, 20}, {2, 30}, {3, 5}}, {0, 3, 1}},
        {"numbers out of order", {{1, 10}, {0, 20}, {2, 30}, {5, 7}}, {0, 5, 1}},
        {"rising, every second", rising, {0,  4,  8,  12, 16, 20, 24, 28, 32, 36, 40,
                                          44, 48, 52, 56, 60, 64, 68, 72, 76, 78, 2}},
        {"shuffled", shuffled, {3,  39, 0,  17, 21, 5,  6,  7,  8,  9, 10,
                                11, 12, 13, 14, 15, 16, 18, 19, 20, 22}},
    };
    TQLMMemoryPageManager manager;
    for (const auto& c : cases) {
        TQLMPage page(&manager);
        page.AllocateBuffer();
        page.PageNo = 3;
        WriteMap(page, c.map);
        TQLMItemPlaces places;
        places.Seen(page);
        for (const uint16_t itemNo : c.removed) {
            TQLMItemPlaces::TEntry entry;
            ASSERT_TRUE(places.FindEntry(page, itemNo, entry)) << c.name << " " << itemNo;
            ASSERT_GE(entry.Index, 0) << c.name << " " << itemNo;
            RemoveEntry(page, entry.Index);
            places.Removed(page, itemNo, entry);

            TQLMItemPlaces built;
            built.Seen(page);
            built.Seen(page);
            for (uint16_t n = 0; n < 90; ++n) {
                int32_t offset = 0;
                int32_t size = 0;
                int32_t builtOffset = 0;
                int32_t builtSize = 0;
                ASSERT_TRUE(places.Find(page, n, offset, size)) << c.name;
                ASSERT_TRUE(built.Find(page, n, builtOffset, builtSize));
                EXPECT_EQ(size, builtSize) << c.name << " item " << n << " after " << itemNo;
                // A missing item's offset means nothing.
                EXPECT_EQ(size < 0 ? 0 : offset, size < 0 ? 0 : builtOffset)
                    << c.name << " item " << n << " after " << itemNo;
                TQLMItemPlaces::TEntry found;
                TQLMItemPlaces::TEntry expected;
                ASSERT_TRUE(places.FindEntry(page, n, found));
                ASSERT_TRUE(built.FindEntry(page, n, expected));
                EXPECT_EQ(found.Index, expected.Index) << c.name << " item " << n;
                EXPECT_EQ(found.Total, expected.Total) << c.name;
            }
        }
    }
}

// A map that carries a number twice is damaged: its places are not kept,
// and the search answers as it finds.
TEST(TQLMItemPlaces, KeepNoPlacesForANumberTwice) {
    TQLMMemoryPageManager manager;
    TQLMPage page(&manager);
    page.AllocateBuffer();
    page.PageNo = 4;
    WriteMap(page, {{0, 10}, {1, 20}, {0, 30}});
    TQLMItemPlaces places;
    places.Seen(page);
    places.Seen(page);
    int32_t offset = 0;
    int32_t size = 0;
    TQLMItemPlaces::TEntry entry;
    EXPECT_FALSE(places.Find(page, 1, offset, size));
    EXPECT_FALSE(places.FindEntry(page, 1, entry));
}

// Reads that jump between pages keep the places of each of them; a page
// whose number takes the same slot replaces the one kept there.
TEST(TQLMItemPlaces, KeepThePlacesOfSeveralPages) {
    TQLMMemoryPageManager manager;
    const int32_t numbers[] = {4, 9, 4 + static_cast<int32_t>(TQLMItemPlaces::kPages)};
    std::vector<std::unique_ptr<TQLMPage>> pages;
    for (size_t i = 0; i < std::size(numbers); ++i) {
        pages.push_back(std::make_unique<TQLMPage>(&manager));
        pages.back()->AllocateBuffer();
        pages.back()->PageNo = numbers[i];
        const uint16_t size = static_cast<uint16_t>(10 * (i + 1));
        WriteMap(*pages.back(), {{0, size}, {1, 7}});
    }
    TQLMItemPlaces places;
    int32_t offset = 0;
    int32_t size = 0;
    for (int look = 0; look < 2; ++look)
        for (size_t i = 0; i < 2; ++i)
            places.Seen(*pages[i]);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(places.Find(*pages[i], 1, offset, size)) << numbers[i];
        EXPECT_EQ(offset, 10 * static_cast<int32_t>(i + 1));
        EXPECT_EQ(size, 7);
    }
    places.Seen(*pages[2]);
    EXPECT_FALSE(places.Find(*pages[0], 1, offset, size)) << "replaced";
    EXPECT_TRUE(places.Find(*pages[1], 1, offset, size));
}

// Seeks into a table of more item pages than there are slots at first come
// back to each page in a fixed order, several pages to a slot: slots are
// added, so that every page keeps its places.
TEST(TQLMItemPlaces, AddSlotsForPagesAWalkComesBackTo) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMMemoryPageManager manager;
    const auto count = static_cast<int32_t>(3 * TQLMItemPlaces::kPages + 1);
    std::vector<std::unique_ptr<TQLMPage>> pages;
    for (int32_t pageNo = 0; pageNo < count; ++pageNo) {
        pages.push_back(std::make_unique<TQLMPage>(&manager));
        pages.back()->AllocateBuffer();
        pages.back()->PageNo = pageNo;
        WriteMap(*pages.back(), {{0, 10}, {1, 7}});
    }
    TQLMItemPlaces places;
    // As a row's string is read: the places when kept, else a look.
    const auto walk = [&] {
        int32_t found = 0;
        int32_t offset = 0;
        int32_t size = 0;
        for (int32_t i = 0; i < count; ++i) {
            const TQLMPage& page = *pages[static_cast<size_t>(int64_t{i} * 7919 % count)];
            if (places.Find(page, 1, offset, size))
                found += offset == 10 && size == 7;
            else
                places.Seen(page);
        }
        return found;
    };
    for (int round = 0; round < 4; ++round)
        walk();
    EXPECT_EQ(walk(), count);
}

} // namespace
