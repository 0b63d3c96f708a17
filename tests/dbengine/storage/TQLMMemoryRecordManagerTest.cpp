/*
 * Tests the in-memory record store, which keeps fixed-size rows in the slots of one block that
 * grows by a set step. The store tracks used slots with a bitmap and records the lowest and
 * highest used slot. Inserts take the slot after the highest, so deleted slots below it stay free.
 * Navigate, PositionOfSlot and SlotOfPosition pass over used slots only. SaveToStream writes the
 * block's head and bitmap without row bytes; LoadFromStream checks them, and AppendRawRecord then
 * refills the used slots in order. Rows with BLOB fields own their value blocks, which the store
 * frees on update, delete, emptying and destruction.
 */
#include "dbengine/storage/TQLMMemoryRecordManager.h"

#include "QLMTableTestSupport.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Rows of 16 bytes: the null bitmap in byte 0, an int32 at 4, a BLOB
// column (field 1) at 8.
constexpr int32_t kRecordSize = 16;
constexpr int32_t kValueOffset = 4;

// Builds a store of 16-byte rows that grows by `growth` slots. With blobs set, field 1 at offset 8
// is registered so that the store manages its values.
TQLMMemoryRecordManager Rows(int32_t growth, bool blobs = false) {
    std::vector<TQLMMemoryRecordManager::TBlobField> fields;
    if (blobs)
        fields.push_back({1, 8});
    return TQLMMemoryRecordManager(kRecordSize, growth, fields);
}

std::vector<uint8_t> Row(int32_t value) {
    std::vector<uint8_t> row(kRecordSize, 0);
    row[0] = 0x02; // the BLOB column is null
    PutLE<int32_t>(row.data() + kValueOffset, value);
    return row;
}

// Inserts in session 0 and returns the slot the store chose. A refused insert fails the test, but
// the helper still returns.
TQLMRecordID Insert(TQLMMemoryRecordManager& rows, int32_t value) {
    std::vector<uint8_t> row = Row(value);
    TQLMRecordID id;
    EXPECT_TRUE(rows.InsertRecord(row.data(), id, 0));
    return id;
}

// The values of every row in slot order, walked with Navigate.
std::vector<int32_t> Walk(TQLMMemoryRecordManager& rows, bool backwards = false) {
    std::vector<int32_t> values;
    std::vector<uint8_t> buffer(kRecordSize);
    TQLMNavigationRequest request;
    request.RecordBuffer = buffer.data();
    request.Mode = backwards ? nmPrior : nmNext;
    // FromStart or FromEnd places the walk before the first or after the last row, so the first
    // Navigate lands on the end row.
    request.FromStart = backwards ? 0 : 1;
    request.FromEnd = backwards ? 1 : 0;
    // Each call moves on by one used slot and fills the buffer, until Result reports that the end
    // was passed.
    for (rows.Navigate(request); request.Result == nrFound; rows.Navigate(request))
        values.push_back(GetLE<int32_t>(buffer.data() + kValueOffset));
    EXPECT_EQ(request.Result, backwards ? nrBOF : nrEOF);
    return values;
}

std::vector<uint8_t> Saved(TQLMMemoryRecordManager& rows) {
    TQLMMemoryStream stream;
    rows.SaveToStream(stream);
    // Reads back the whole stream so that tests can compare or alter the saved bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.SetPosition(0);
    stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// Writes the bytes into a new stream and rewinds it, ready for loading.
std::unique_ptr<TQLMMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<TQLMMemoryStream>();
    stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

TEST(TQLMMemoryRecordManager, DeletedSlotsAreNotReusedBelowTheHighest) {
    auto rows = Rows(1000);
    for (int32_t v : {10, 20, 30})
        Insert(rows, v);
    // Positions are one-based: slot 1 is the second row.
    EXPECT_EQ(rows.PositionOfSlot(1), 2); // no delete yet: positions map directly
    ASSERT_TRUE(rows.DeleteRecord({1, 0}, 0));
    EXPECT_FALSE(rows.NoGaps());
    EXPECT_FALSE(rows.DeleteRecord({1, 0}, 0)) << "a free slot";
    // Slot 1 stays free: the new row goes after the highest used slot, 2.
    EXPECT_EQ(Insert(rows, 40), (TQLMRecordID{3, 0}));

    EXPECT_EQ(rows.RecordCount, 3);
    EXPECT_EQ(Walk(rows), (std::vector<int32_t>{10, 30, 40}));
    EXPECT_EQ(Walk(rows, true), (std::vector<int32_t>{40, 30, 10}));
    // PositionOfSlot returns a one-based position, while SlotOfPosition takes a zero-based one.
    // With slot 1 free, slot 2 is position 2 and SlotOfPosition(1) is 2.
    for (auto [slot, position] : {std::pair{0, 1}, {2, 2}, {3, 3}}) {
        EXPECT_EQ(rows.PositionOfSlot(slot), position);
        EXPECT_EQ(rows.SlotOfPosition(position - 1), slot);
    }
    // Only three rows remain, so zero-based position 3 and any negative input name no slot.
    EXPECT_EQ(rows.SlotOfPosition(3), -1);
    EXPECT_EQ(rows.SlotOfPosition(-1), -1);
    // Slot 1000 holds no row, so it has no position.
    EXPECT_EQ(rows.PositionOfSlot(1000), -1);
    EXPECT_TRUE(rows.RecordExists({2, 0}, 0));
    EXPECT_FALSE(rows.RecordExists({1, 0}, 0));
    std::vector<uint8_t> update = Row(99);
    EXPECT_FALSE(rows.UpdateRecord(update.data(), {1, 0}, 0)) << "a free slot between used ones";
}

TEST(TQLMMemoryRecordManager, DeletingTheEndsMovesLowestAndHighest) {
    auto rows = Rows(1000);
    for (int32_t v : {10, 20, 30})
        Insert(rows, v);
    ASSERT_TRUE(rows.DeleteRecord({2, 0}, 0));
    // Deleting the highest slot lowers HighestSlot to the next used slot below it.
    EXPECT_EQ(rows.HighestSlot(), 1);
    EXPECT_EQ(Insert(rows, 40), (TQLMRecordID{2, 0})) << "the freed highest slot is taken again";
    ASSERT_TRUE(rows.DeleteRecord({0, 0}, 0));
    EXPECT_EQ(rows.LowestSlot(), 1);
    ASSERT_TRUE(rows.DeleteRecord({1, 0}, 0));
    ASSERT_TRUE(rows.DeleteRecord({2, 0}, 0));
    EXPECT_EQ(rows.RecordCount, 0);
    // With no row left, both ends reset to 0, so the next insert starts at slot 0 again.
    EXPECT_EQ(rows.LowestSlot(), 0);
    EXPECT_EQ(rows.HighestSlot(), 0);
    EXPECT_EQ(Walk(rows), std::vector<int32_t>{});
    EXPECT_EQ(Insert(rows, 50), (TQLMRecordID{0, 0}));
}

TEST(TQLMMemoryRecordManager, TheBlockGrowsByTheStepAndItsBitmapMarksNewSlotsFree) {
    auto rows = Rows(5);
    for (int32_t v = 0; v < 6; ++v)
        Insert(rows, v);
    // Six rows overflow the first 5 slots, so one more step of 5 makes 10.
    EXPECT_EQ(rows.Capacity(), 10);
    rows.DeleteRecord({2, 0}, 0);
    // Capacity 10, no-gaps clear, lowest 0, highest 5, then two bitmap bytes:
    // slots 2 and 6-9 free, and the bits beyond the capacity too.
    const std::vector<uint8_t> expected = {10, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0xC4, 0xFF};
    EXPECT_EQ(Saved(rows), expected);
}

TEST(TQLMMemoryRecordManager, LoadedRowsFillTheUsedSlotsOfTheSavedBitmap) {
    auto rows = Rows(5);
    for (int32_t v = 0; v < 10; ++v)
        Insert(rows, v);
    for (int32_t slot : {0, 3, 7})
        rows.DeleteRecord({slot, 0}, 0);
    auto stream = StreamOf(Saved(rows));

    // The load restores capacity, flags and bitmap only; the rows are written afterwards with
    // AppendRawRecord.
    auto loaded = Rows(5);
    loaded.LoadFromStream(*stream);
    // Starting from slot -1, each AppendRawRecord writes the row into the next slot marked used
    // and leaves that slot in id.
    TQLMRecordID id{-1, 0};
    std::vector<int32_t> slots;
    for (int32_t v : {1, 2, 4, 5, 6, 8, 9}) {
        std::vector<uint8_t> row = Row(v);
        loaded.AppendRawRecord(row.data(), id);
        slots.push_back(id.PageNo);
    }
    // Slots 8 and 9 lie in the partly used last bitmap byte.
    EXPECT_EQ(slots, (std::vector<int32_t>{1, 2, 4, 5, 6, 8, 9}));
    EXPECT_EQ(Walk(loaded), (std::vector<int32_t>{1, 2, 4, 5, 6, 8, 9}));
    // Zero-based position 5 is the sixth used slot, 8; slot 9 is the seventh used slot, so its
    // position is 7.
    EXPECT_EQ(loaded.SlotOfPosition(5), 8);
    EXPECT_EQ(loaded.PositionOfSlot(9), 7);
    std::vector<uint8_t> row = Row(0);
    // All seven used slots are filled, so a further append fails with the expected code.
    EXPECT_EQ(CodeOf([&] { loaded.AppendRawRecord(row.data(), id); }), 10454)
        << "no used slot left";

    // Eight rows in eight slots keep the no-gaps flag set; after the reload, an append past slot
    // 7, the last one, fails with a code of its own.
    auto noGaps = Rows(8);
    for (int32_t v = 0; v < 8; ++v)
        Insert(noGaps, v);
    auto full = StreamOf(Saved(noGaps));
    auto reloaded = Rows(8);
    reloaded.LoadFromStream(*full);
    TQLMRecordID next{7, 0};
    EXPECT_EQ(CodeOf([&] { reloaded.AppendRawRecord(row.data(), next); }), 10847);
}

TEST(TQLMMemoryRecordManager, DamagedBlocksAreRefusedBeforeTheyAllocate) {
    auto rows = Rows(5);
    for (int32_t v = 0; v < 4; ++v)
        Insert(rows, v);
    rows.DeleteRecord({1, 0}, 0);
    const std::vector<uint8_t> good = Saved(rows); // capacity 5, lowest 0, highest 3, 0xE2
    struct TCase {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // Each case overwrites the good bytes in the head: capacity at offset 0, the no-gaps byte at
    // 4, lowest at 5, highest at 9.
    const std::vector<TCase> cases = {
        {"negative capacity", 0, {0xFF, 0xFF, 0xFF, 0xFF}, 10449},
        {"capacity beyond the stream", 0, {0xFF, 0xFF, 0xFF, 0x7F}, 10449},
        {"lowest not the first used slot", 5, {1}, 10451},
        {"highest not the last used slot", 9, {4}, 10452},
        {"no gaps claimed over a gap", 4, {1}, 10450},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.offset));
        auto stream = StreamOf(bytes);
        auto loaded = Rows(5);
        EXPECT_EQ(CodeOf([&] { loaded.LoadFromStream(*stream); }), c.code) << c.what;
    }
    // Every shorter prefix, down to the empty stream, must fail to load.
    for (size_t size = 0; size < good.size(); ++size) {
        auto stream = StreamOf({good.begin(), good.begin() + long(size)});
        auto loaded = Rows(5);
        EXPECT_NE(CodeOf([&] { loaded.LoadFromStream(*stream); }), 0) << size;
    }
}

// A value block of the size given, as the table keeps BLOB values.
void* Value(int32_t size) {
    // The block has room for the value header plus `size` bytes and comes from the memory manager
    // whose count the test checks.
    return MemoryManager().AllocMem(QLMBlobValueHeaderSize + size);
}

// Points field 1's 8-byte slot at `value` with the given marker and clears the null bit. When
// value is null, it marks the field null and leaves the slot zeroed.
void PutValue(std::vector<uint8_t>& row, void* value, uint16_t marker) {
    SetNullBit(row.data(), 1, value == nullptr);
    std::memset(row.data() + 8, 0, 8);
    if (!value)
        return;
    SetBlobSlotValue(row.data() + 8, value);
    PutLE<uint16_t>(row.data() + 8 + QLMBlobMarkerOffset, marker);
}

TEST(TQLMMemoryRecordManager, RowsOwnTheirBlobValues) {
    // Every value block made below must be freed by the time the store is gone, so the allocated
    // count returns to this figure.
    const int64_t before = MemoryManager().AllocatedBytes();
    {
        auto rows = Rows(10, true);
        std::vector<uint8_t> row = Row(1);
        void* first = Value(100);
        PutValue(row, first, QLMBlobStoredMarker);
        TQLMRecordID id;
        ASSERT_TRUE(rows.InsertRecord(row.data(), id, 0));

        // A buffer read long ago still names the first value: it stays.
        std::vector<uint8_t> stale = row;
        PutValue(row, Value(200), QLMBlobInMemoryMarker);
        ASSERT_TRUE(rows.UpdateRecord(row.data(), id, 0)); // frees the first
        // The update rewrites the marker in the caller's buffer from in-memory to stored.
        EXPECT_EQ(GetBlobSlotMarker(row.data() + 8), QLMBlobStoredMarker);
        ASSERT_TRUE(rows.UpdateRecord(stale.data(), id, 0));
        // After the stale buffer is posted, the slot still holds the second value and not the
        // freed first one.
        EXPECT_EQ(GetBlobSlotValue(rows.SlotData(id.PageNo) + 8), GetBlobSlotValue(row.data() + 8));

        PutValue(row, nullptr, 0);
        ASSERT_TRUE(rows.UpdateRecord(row.data(), id, 0)); // frees the second
        PutValue(row, Value(300), QLMBlobStoredMarker);
        ASSERT_TRUE(rows.InsertRecord(row.data(), id, 0));
        ASSERT_TRUE(rows.DeleteRecord(id, 0)); // frees the third
        PutValue(row, Value(400), QLMBlobStoredMarker);
        ASSERT_TRUE(rows.InsertRecord(row.data(), id, 0));
        rows.EmptyTable(0); // frees the fourth
        PutValue(row, Value(500), QLMBlobStoredMarker);
        ASSERT_TRUE(rows.InsertRecord(row.data(), id, 0));
    } // the rows go with the fifth
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

} // namespace
