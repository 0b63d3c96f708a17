/*
 * Checks TQLMRecordBitmap, a set of record IDs kept in the order they were added, against a stub
 * table whose flags it reads. The tests cover navigation replies in each mode, refusal of repeats
 * while the set is sorted, position lookups by halving or by a linear scan, insertion at the
 * front, back or after an ID, removal, the collect-all switch, and walks that keep their place
 * while the set changes. Failures are checked by the native error code that CodeOf reports.
 */
#include "dbengine/storage/TQLMRecordBitmap.h"

#include "dbengine/base/EQLMException.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Stands in for the table: memory makes the bitmap compare IDs by page only, and count is what it
// reports as the physical record count, set before SizeForTable.
class TStubTable : public TQLMRecordBitmapTable {
public:
    bool IsMemoryTable() const override { return memory; }
    bool IsTemporaryTable() const override { return false; }
    int64_t GetPhysicalRecordCount() override { return count; }

    bool memory = false;
    int64_t count = 0;
};

TQLMRecordID ID(int32_t page, uint16_t item) {
    return TQLMRecordID{page, item};
}

// A navigation request from `from`; fromStart or fromEnd makes the move start at that end of the
// set instead of at the ID, as the cases below show.
TQLMNavigationRequest Request(uint8_t mode, TQLMRecordID from, bool fromStart = false,
                              bool fromEnd = false) {
    TQLMNavigationRequest request;
    request.Mode = mode;
    request.RecordID = from;
    request.FromStart = fromStart;
    request.FromEnd = fromEnd;
    return request;
}

TEST(TQLMRecordBitmapTest, NilTableIsRefused) {
    EXPECT_EQ(CodeOf([] { TQLMRecordBitmap bitmap(nullptr); }), 10425);
}

TEST(TQLMRecordBitmapTest, NavigationOverTheSet) {
    TStubTable table;
    TQLMRecordBitmap bitmap(&table);
    auto inactive = Request(nmNext, ID(0, 0), true);
    // Before SetActive(true) no move applies, even one from the start of the set.
    bitmap.Navigate(inactive);
    EXPECT_EQ(inactive.Result, nrNotApplicable);

    bitmap.SetActive(true);
    // An active but empty set answers EOF in each mode, from either end or from an ID.
    for (uint8_t mode : {nmCurrent, nmNext, nmPrior}) {
        auto empty = Request(mode, ID(0, 0), mode == nmNext, mode == nmPrior);
        bitmap.Navigate(empty);
        EXPECT_EQ(empty.Result, nrEOF) << int(mode);
    }

    bitmap.AddRecordID(ID(4, 1));
    bitmap.AddRecordID(ID(4, 3));
    bitmap.AddRecordID(ID(9, 0));
    struct {
        uint8_t mode;
        TQLMRecordID from;
        bool fromStart, fromEnd;
        uint8_t result;
        TQLMRecordID reached;
    } cases[] = {
        {nmCurrent, ID(0, 0), true, false, nrNotApplicable, ID(0, 0)},
        {nmNext, ID(0, 0), true, false, nrFound, ID(4, 1)},
        {nmPrior, ID(0, 0), true, false, nrBOF, ID(0, 0)},
        {nmCurrent, ID(0, 0), false, true, nrNotApplicable, ID(0, 0)},
        {nmNext, ID(0, 0), false, true, nrEOF, ID(0, 0)},
        {nmPrior, ID(0, 0), false, true, nrFound, ID(9, 0)},
        {nmCurrent, ID(4, 3), false, false, nrFound, ID(4, 3)},
        {nmNext, ID(4, 3), false, false, nrFound, ID(9, 0)},
        {nmPrior, ID(4, 3), false, false, nrFound, ID(4, 1)},
        {nmNext, ID(9, 0), false, false, nrEOF, ID(9, 0)},
        {nmPrior, ID(4, 1), false, false, nrBOF, ID(4, 1)},
        {nmNext, ID(4, 2), false, false, nrNotApplicable, ID(4, 2)},
    };
    // A move that fails leaves RecordID as given; nmCurrent from an end, or from an ID not in the
    // set such as 4/2, is not applicable rather than EOF.
    for (const auto& c : cases) {
        auto request = Request(c.mode, c.from, c.fromStart, c.fromEnd);
        bitmap.Navigate(request);
        EXPECT_EQ(request.Result, c.result) << int(c.mode) << " " << c.from.PageNo;
        EXPECT_EQ(request.RecordID, c.reached) << int(c.mode) << " " << c.from.PageNo;
    }
}

TEST(TQLMRecordBitmapTest, AddingKeepsTrackOfOrder) {
    TStubTable table;
    TQLMRecordBitmap bitmap(&table);
    for (int32_t page = 0; page < 12; ++page)
        bitmap.AddRecordID(ID(page, 5));
    // Twelve IDs with rising pages keep Sorted, so a repeat of 11/5 is refused with 11328 and the
    // count stays 12.
    EXPECT_TRUE(bitmap.IDs().Sorted);
    EXPECT_EQ(CodeOf([&] { bitmap.AddRecordID(ID(11, 5)); }), 11328);
    EXPECT_EQ(bitmap.GetRecordCount(), 12);

    // Within one page the item number decides; a lower ID makes the set
    // unsorted, after which repeats are taken and searches are linear.
    bitmap.AddRecordID(ID(11, 7));
    bitmap.AddRecordID(ID(3, 0));
    EXPECT_FALSE(bitmap.IDs().Sorted);
    bitmap.AddRecordID(ID(3, 0));
    // 12 + 11/7 + two 3/0 = 15; the linear search returns the first 3/0, at position 14, and 11/6,
    // never added, gives 0.
    EXPECT_EQ(bitmap.GetRecordCount(), 15);
    EXPECT_EQ(bitmap.GetRecNo(ID(3, 0)), 14);
    EXPECT_EQ(bitmap.GetRecNo(ID(11, 7)), 13);
    EXPECT_EQ(bitmap.GetRecNo(ID(11, 6)), 0);
    EXPECT_EQ(bitmap.GetRecordID(1), ID(0, 5));
    EXPECT_EQ(bitmap.GetRecordID(15), ID(3, 0));
    // Positions run from 1 to the count, so 0 and 16 are both out of range.
    EXPECT_EQ(CodeOf([&] { bitmap.GetRecordID(0); }), 11326);
    EXPECT_EQ(CodeOf([&] { bitmap.GetRecordID(16); }), 11326);
}

TEST(TQLMRecordBitmapTest, MemoryTablesCompareByPageOnly) {
    TStubTable table;
    table.memory = true;
    TQLMRecordBitmap bitmap(&table);
    bitmap.AddRecordID(ID(1, 0));
    // Same page, other item: on a memory table 1/9 counts as a repeat of 1/0.
    EXPECT_EQ(CodeOf([&] { bitmap.AddRecordID(ID(1, 9)); }), 11328);
}

TEST(TQLMRecordBitmapTest, SortedSetsAreSearchedByHalving) {
    TStubTable table;
    table.count = 5;
    TQLMRecordBitmap bitmap(&table);
    bitmap.SizeForTable();
    for (int32_t page = 0; page < 40; ++page)
        bitmap.AddRecordID(ID(page * 2, 0));
    // Every even page 2p is at position p+1 (page 10 at 6); the odd pages between were never added
    // and give 0.
    for (int32_t page = 0; page < 40; ++page) {
        EXPECT_EQ(bitmap.GetRecNo(ID(page * 2, 0)), page + 1);
        EXPECT_EQ(bitmap.GetRecNo(ID(page * 2 + 1, 0)), 0);
    }
}

// A walk remembers where it found the last ID; the answers stay those of a
// search from the start, in either direction and after the set changed.
TEST(TQLMRecordBitmapTest, WalksThroughASetInIndexOrder) {
    TStubTable table;
    TQLMRecordBitmap bitmap(&table);
    bitmap.SetActive(true);
    std::vector<TQLMRecordID> ids;
    for (int32_t i = 0; i < 30; ++i)
        ids.push_back(ID((i * 7) % 30, 1));
    for (const TQLMRecordID& id : ids)
        bitmap.AddRecordID(id);
    // Pages (i*7) % 30 for i 0..29 run 0, 7, 14, 21, 28, 5, ...: each of 0..29 once, out of order.
    ASSERT_FALSE(bitmap.IDs().Sorted);
    auto walk = [&](size_t at, uint8_t mode) {
        auto request = Request(mode, ids[at]);
        bitmap.Navigate(request);
        return request;
    };
    for (size_t at = 0; at < ids.size(); ++at) {
        EXPECT_EQ(walk(at, nmCurrent).Result, nrFound) << at;
        EXPECT_EQ(bitmap.GetRecNo(ids[at]), static_cast<int64_t>(at) + 1);
    }
    for (size_t at = ids.size() - 1; at > 0; --at)
        EXPECT_EQ(walk(at, nmPrior).RecordID, ids[at - 1]) << at;
    // ids[10] is page 10 (70 % 30); the walks after the removal start at ids[9], the ID just
    // before it.
    bitmap.RemoveRecordID(ids[10]);
    ids.erase(ids.begin() + 10);
    for (size_t at = 9; at + 1 < ids.size(); ++at)
        EXPECT_EQ(walk(at, nmNext).RecordID, ids[at + 1]) << at;
    EXPECT_EQ(bitmap.GetRecNo(ID(31, 1)), 0);
    // ids[3] is page 21, still fourth since the removal came after it.
    EXPECT_EQ(bitmap.GetRecNo(ids[3]), 4);
}

TEST(TQLMRecordBitmapTest, InsertRemoveAndCollectAll) {
    TStubTable table;
    table.count = 100000;
    TQLMRecordBitmap bitmap(&table);
    bitmap.SizeForTable();
    bitmap.SetActive(true);
    bitmap.AddRecordID(ID(1, 0));
    bitmap.AddRecordID(ID(2, 0));
    // With both flags false the ID goes right after 1/0; false, true puts 8/0 first and true,
    // false puts 7/0 last, giving the order below.
    bitmap.InsertRecordID(ID(9, 0), ID(1, 0), false, false);
    bitmap.InsertRecordID(ID(8, 0), TQLMRecordID{}, false, true);
    bitmap.InsertRecordID(ID(7, 0), TQLMRecordID{}, true, false);
    // An anchor not in the set is refused with 11332 and adds nothing: the count stays 5.
    EXPECT_EQ(CodeOf([&] { bitmap.InsertRecordID(ID(6, 0), ID(5, 5), false, false); }), 11332);
    const TQLMRecordID expected[] = {ID(8, 0), ID(1, 0), ID(9, 0), ID(2, 0), ID(7, 0)};
    ASSERT_EQ(bitmap.GetRecordCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bitmap.GetRecordID(i + 1), expected[i]);

    bitmap.RemoveRecordID(ID(9, 0));
    // Removing an ID no longer in the set raises 11327.
    EXPECT_EQ(CodeOf([&] { bitmap.RemoveRecordID(ID(9, 0)); }), 11327);
    EXPECT_EQ(bitmap.GetRecordCount(), 4);

    // With collect-all off ContainsOrAdd answers false; once on, it answers true and 3/0 stands at
    // position 5, after the four left.
    EXPECT_FALSE(bitmap.ContainsOrAdd(ID(3, 0)));
    bitmap.SetCollectAll(true);
    EXPECT_TRUE(bitmap.ContainsOrAdd(ID(3, 0)));
    EXPECT_EQ(bitmap.GetRecNo(ID(3, 0)), 5);
    // SetActive(true) turns collect-all off again.
    bitmap.SetActive(true);
    EXPECT_FALSE(bitmap.CollectAll());

    // Deactivating empties the set and makes it sorted again.
    bitmap.SetActive(false);
    EXPECT_EQ(bitmap.GetRecordCount(), 0);
    EXPECT_TRUE(bitmap.IDs().Sorted);
}

} // namespace

// A walk starts each move where the move before ended; edits between its
// steps shift the IDs, so that place holds another ID or none.
TEST(TQLMRecordBitmapTest, AWalkFollowsEditsMadeBetweenItsSteps) {
    // Runs once comparing IDs as on a disk table and once by page only, as on a memory table.
    for (bool memory : {false, true}) {
        TStubTable table;
        table.memory = memory;
        TQLMRecordBitmap bitmap(&table);
        bitmap.SetActive(true);
        // Order added: 5, 3, 9, 1, 7; each move starts at `at`, the ID the move before reached.
        for (int32_t page : {5, 3, 9, 1, 7})
            bitmap.AddRecordID(ID(page, 0));
        TQLMRecordID at;
        auto move = [&](uint8_t mode, bool fromStart = false) {
            auto request = Request(mode, at, fromStart);
            bitmap.Navigate(request);
            EXPECT_EQ(request.Result, nrFound) << memory;
            at = request.RecordID;
            return at.PageNo;
        };
        EXPECT_EQ(move(nmNext, true), 5);
        EXPECT_EQ(move(nmNext), 3);
        // 4/0 at the front moves 3 from position 2 to 3; the next move must still go from 3 to 9.
        bitmap.InsertRecordID(ID(4, 0), TQLMRecordID{}, false, true);
        EXPECT_EQ(move(nmNext), 9);
        bitmap.RemoveRecordID(ID(4, 0));
        EXPECT_EQ(move(nmNext), 1);
        EXPECT_EQ(move(nmPrior), 9);
        // Removing 3, the ID just before the walk's place 9, must not make the prior move skip 5.
        bitmap.RemoveRecordID(ID(3, 0));
        EXPECT_EQ(move(nmPrior), 5);
        EXPECT_EQ(move(nmNext), 9);
        EXPECT_EQ(move(nmNext), 1);
        EXPECT_EQ(move(nmNext), 7);
    }
}
