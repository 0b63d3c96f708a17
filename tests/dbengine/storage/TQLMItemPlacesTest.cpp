#include "dbengine/storage/TQLMItemPlaces.h"

#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMMemoryPageManager.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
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
