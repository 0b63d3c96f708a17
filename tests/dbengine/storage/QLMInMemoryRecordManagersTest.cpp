/*
 * Tests two in-memory row stores. The first keeps fixed-size rows in numbered slots with a bitmap
 * of free ones. The second numbers rows in order and spills those past a memory limit into a
 * nameless temporary file. Saved and StreamOf turn a manager into its exact block bytes and back
 * into a rewound stream, so tests can compare layouts byte for byte and reload them. The memory
 * tests trace slot reuse, positions, bitmap growth and ownership of BLOB values; the temporary
 * tests trace 48-bit record IDs, capacity growth, spill navigation and the block layout. A typed
 * test runs each manager's good block through single-place damage and every truncation, and each
 * must be refused.
 */
#include "QLMTableTestSupport.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMMemoryRecordManager.h"
#include "dbengine/storage/TQLMTemporaryRecordManager.h"
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The two record managers that keep a table's rows in memory (the
// temporary one spilling past a limit into a file) and save them as one
// block of the database stream.
namespace {

// SaveToStream leaves the position at the end of the block, so the stream is rewound to 0 and read
// in full; the bytes returned are exactly the saved block.
template <class TManager>
std::vector<uint8_t> Saved(TManager& rows) {
    TQLMMemoryStream stream;
    rows.SaveToStream(stream);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.SetPosition(0);
    stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// Writes the bytes into a new stream and rewinds it, so LoadFromStream starts at the block's first
// byte.
std::unique_ptr<TQLMMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<TQLMMemoryStream>();
    stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

namespace memory {

// Rows of 16 bytes: the null bitmap in byte 0, an int32 at 4, a BLOB
// column (field 1) at 8.
constexpr int32_t kRecordSize = 16;
// The int32 that Walk and the tests read back from each row; Row leaves bytes 1-3 zero.
constexpr int32_t kValueOffset = 4;

// With blobs set, field 1 at offset 8 is the one BLOB column, whose 8-byte slot holds a value
// pointer the manager frees (see RowsOwnTheirBlobValues); without it, rows own nothing.
TQLMMemoryRecordManager Rows(int32_t growth, bool blobs = false) {
    std::vector<TQLMMemoryRecordManager::TBlobField> fields;
    if (blobs)
        fields.push_back({1, 8});
    return TQLMMemoryRecordManager(kRecordSize, growth, fields);
}

std::vector<uint8_t> Row(int32_t value) {
    std::vector<uint8_t> row(kRecordSize, 0);
    // Bit 1 of byte 0 is field 1's null bit, so rows from Row carry no BLOB value, even in a
    // manager that has a BLOB field.
    row[0] = 0x02; // the BLOB column is null
    PutLE<int32_t>(row.data() + kValueOffset, value);
    return row;
}

// The returned ID's PageNo is the slot the row went to; the tests compare it with the slot they
// expect.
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
    // FromStart starts a forward walk before the first row, and FromEnd starts a backward walk
    // after the last; each Navigate then copies one row into buffer.
    request.Mode = backwards ? nmPrior : nmNext;
    request.FromStart = backwards ? 0 : 1;
    request.FromEnd = backwards ? 1 : 0;
    for (rows.Navigate(request); request.Result == nrFound; rows.Navigate(request))
        values.push_back(GetLE<int32_t>(buffer.data() + kValueOffset));
    // A walk ends cleanly only on nrEOF going forward or nrBOF going back; any other result stops
    // the loop early and fails here.
    EXPECT_EQ(request.Result, backwards ? nrBOF : nrEOF);
    return values;
}

TEST(TQLMMemoryRecordManager, DeletedSlotsAreNotReusedBelowTheHighest) {
    auto rows = Rows(1000);
    for (int32_t v : {10, 20, 30})
        Insert(rows, v);
    // PositionOfSlot counts from 1: with no gaps, slot 1 is the second row.
    EXPECT_EQ(rows.PositionOfSlot(1), 2); // no delete yet: positions map directly
    ASSERT_TRUE(rows.DeleteRecord({1, 0}, 0));
    EXPECT_FALSE(rows.NoGaps());
    EXPECT_FALSE(rows.DeleteRecord({1, 0}, 0)) << "a free slot";
    // Freed slot 1 is not taken: the new row goes one past the highest used slot 2, so slot order
    // stays insertion order.
    EXPECT_EQ(Insert(rows, 40), (TQLMRecordID{3, 0}));

    EXPECT_EQ(rows.RecordCount, 3);
    EXPECT_EQ(Walk(rows), (std::vector<int32_t>{10, 30, 40}));
    EXPECT_EQ(Walk(rows, true), (std::vector<int32_t>{40, 30, 10}));
    // PositionOfSlot counts from 1, but SlotOfPosition takes an index from 0, hence position - 1;
    // e.g. slot 3 is position 3, index 2, because slot 1 is skipped.
    for (auto [slot, position] : {std::pair{0, 1}, {2, 2}, {3, 3}}) {
        EXPECT_EQ(rows.PositionOfSlot(slot), position);
        EXPECT_EQ(rows.SlotOfPosition(position - 1), slot);
    }
    // Index 3 is past the three rows and -1 is before them; both give -1, as does slot 1000,
    // beyond the capacity.
    EXPECT_EQ(rows.SlotOfPosition(3), -1);
    EXPECT_EQ(rows.SlotOfPosition(-1), -1);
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
    // Deleting the top slot moves HighestSlot down to the next used one, so the next insert reuses
    // slot 2 instead of going to 3.
    EXPECT_EQ(rows.HighestSlot(), 1);
    EXPECT_EQ(Insert(rows, 40), (TQLMRecordID{2, 0})) << "the freed highest slot is taken again";
    ASSERT_TRUE(rows.DeleteRecord({0, 0}, 0));
    EXPECT_EQ(rows.LowestSlot(), 1);
    ASSERT_TRUE(rows.DeleteRecord({1, 0}, 0));
    ASSERT_TRUE(rows.DeleteRecord({2, 0}, 0));
    EXPECT_EQ(rows.RecordCount, 0);
    // With no rows left, both ends fall back to 0, and the next insert starts again at slot 0.
    EXPECT_EQ(rows.LowestSlot(), 0);
    EXPECT_EQ(rows.HighestSlot(), 0);
    EXPECT_EQ(Walk(rows), std::vector<int32_t>{});
    EXPECT_EQ(Insert(rows, 50), (TQLMRecordID{0, 0}));
}

TEST(TQLMMemoryRecordManager, TheBlockGrowsByTheStepAndItsBitmapMarksNewSlotsFree) {
    auto rows = Rows(5);
    for (int32_t v = 0; v < 6; ++v)
        Insert(rows, v);
    // Growth 5: the sixth insert finds slots 0-4 full and capacity goes from 5 to 10.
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
    // The block holds only slot state, so the loaded manager has slots but no rows until
    // AppendRawRecord fills them.
    auto stream = StreamOf(Saved(rows));

    auto loaded = Rows(5);
    loaded.LoadFromStream(*stream);
    // Starting from PageNo -1, each AppendRawRecord moves id to the next slot that the bitmap
    // marks used, passing the freed 0, 3 and 7.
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
    // Index 5 is the sixth loaded row, slot 8; slot 9 holds the seventh row, position 7.
    EXPECT_EQ(loaded.SlotOfPosition(5), 8);
    EXPECT_EQ(loaded.PositionOfSlot(9), 7);
    std::vector<uint8_t> row = Row(0);
    // All seven used slots are filled, so an eighth append fails with code 10454.
    EXPECT_EQ(CodeOf([&] { loaded.AppendRawRecord(row.data(), id); }), 10454)
        << "no used slot left";

    // Growth 8 and eight rows fill the capacity exactly, so this saved block has no gaps.
    auto noGaps = Rows(8);
    for (int32_t v = 0; v < 8; ++v)
        Insert(noGaps, v);
    auto full = StreamOf(Saved(noGaps));
    auto reloaded = Rows(8);
    reloaded.LoadFromStream(*full);
    TQLMRecordID next{7, 0};
    // Starting the append after slot 7, the last of the eight used slots, fails with code 10847
    // rather than the 10454 above.
    EXPECT_EQ(CodeOf([&] { reloaded.AppendRawRecord(row.data(), next); }), 10847);
}

// A value block of the size given, as the table keeps BLOB values.
void* Value(int32_t size) {
    // Allocates through MemoryManager so that AllocatedBytes can show every value freed;
    // QLMBlobValueHeaderSize bytes come before the size asked for.
    return MemoryManager().AllocMem(QLMBlobValueHeaderSize + size);
}

void PutValue(std::vector<uint8_t>& row, void* value, uint16_t marker) {
    // Sets field 1's null bit from value and zeroes the 8-byte slot at offset 8. A value pointer
    // and its marker are stored there only when value is non-null; otherwise the slot stays all
    // zero.
    SetNullBit(row.data(), 1, value == nullptr);
    std::memset(row.data() + 8, 0, 8);
    if (!value)
        return;
    SetBlobSlotValue(row.data() + 8, value);
    PutLE<uint16_t>(row.data() + 8 + QLMBlobMarkerOffset, marker);
}

TEST(TQLMMemoryRecordManager, RowsOwnTheirBlobValues) {
    // Five values are allocated below and each must be freed by the manager, so the count must
    // come back to this figure.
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
        // UpdateRecord rewrites the caller's in-memory marker to the stored one, so the buffer
        // matches the row it was written to.
        EXPECT_EQ(GetBlobSlotMarker(row.data() + 8), QLMBlobStoredMarker);
        ASSERT_TRUE(rows.UpdateRecord(stale.data(), id, 0));
        // The stale buffer still names the freed first value, yet after its update the row keeps
        // the second value, the same pointer the current buffer holds.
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

// A memory table of many rows grows by new chunks of rows and a doubling
// bitmap: no growth copies the rows held, and every row keeps its place.
TEST(TQLMMemoryRecordManager, ManyRowsGrowWithoutCopyingTheRowsHeld) {
    constexpr int32_t kRows = 200000;
    auto rows = Rows(1000);
    // Step 1000 means about 200 growths for 200000 rows, so at most 20 reallocations shows that
    // most growths add a chunk instead of copying.
    const int32_t reallocs = MemoryManager().ReallocMemCalls();
    for (int32_t v = 0; v < kRows; ++v)
        Insert(rows, v);
    EXPECT_LE(MemoryManager().ReallocMemCalls() - reallocs, 20) << "copies at each growth";
    EXPECT_EQ(rows.RecordCount, kRows);
    const std::vector<int32_t> values = Walk(rows);
    ASSERT_EQ(values.size(), size_t{kRows});
    // Checks the first and last rows of the first chunk, the first row of the second chunk, one
    // row deep inside and the last row.
    for (int32_t v : {0, 999, 1000, 150000, kRows - 1})
        EXPECT_EQ(values[size_t(v)], v);
    rows.DeleteRecord({1000, 0}, 0);
    // Freeing slot 1000 shifts the walk, so index 1000 now holds the row from slot 1001.
    EXPECT_EQ(Walk(rows)[1000], 1001);
}

} // namespace memory

namespace temporary {

constexpr int32_t kRecordSize = 8;

std::vector<uint8_t> Row(int32_t value) {
    std::vector<uint8_t> row(kRecordSize, 0);
    // Bytes 0-3 hold value and bytes 4-7 its negation; Move and the saved-block checks read only
    // the first.
    PutLE<int32_t>(row.data(), value);
    PutLE<int32_t>(row.data() + 4, -value);
    return row;
}

void Fill(TQLMTemporaryRecordManager& rows, int32_t count) {
    for (int32_t v = 0; v < count; ++v) {
        std::vector<uint8_t> row = Row(v);
        TQLMRecordID id;
        ASSERT_TRUE(rows.InsertRecord(row.data(), id, 0));
        // Record numbers must be dense from 0 in insertion order; later tests build IDs with
        // RecordIDOf on that basis.
        ASSERT_EQ(TQLMTemporaryRecordManager::RecordNumber(id), uint64_t(v));
    }
}

// The value of the record the request reaches; -1 when it reaches none.
int32_t Move(TQLMTemporaryRecordManager& rows, uint8_t mode, TQLMRecordID from, bool fromStart,
             bool fromEnd, uint8_t& result) {
    std::vector<uint8_t> buffer(kRecordSize);
    TQLMNavigationRequest request;
    request.Mode = mode;
    request.RecordID = from;
    request.FromStart = fromStart;
    request.FromEnd = fromEnd;
    request.RecordBuffer = buffer.data();
    rows.Navigate(request);
    result = request.Result;
    // Rows from Fill hold values of 0 and up, so -1 cannot be mistaken for a found row.
    return request.Result == nrFound ? GetLE<int32_t>(buffer.data()) : -1;
}

TEST(TQLMTemporaryRecordManager, RecordIDsAreFortyEightBitNumbersLowByteFirst) {
    const TQLMRecordID id = TQLMTemporaryRecordManager::RecordIDOf(0x123456789ABCull);
    // 0x123456789ABC splits into PageNo, the low 32 bits 0x56789ABC, and PageItemNo, the 16 bits
    // above them, 0x1234; RecordNumber joins them back.
    EXPECT_EQ(id.PageNo, int32_t(0x56789ABC));
    EXPECT_EQ(id.PageItemNo, 0x1234);
    EXPECT_EQ(TQLMTemporaryRecordManager::RecordNumber(id), 0x123456789ABCull);
    // A record size of 0 makes the constructor fail with code 10124.
    EXPECT_EQ(CodeOf([] { TQLMTemporaryRecordManager(0, 10, 1000, 5); }), 10124);
}

TEST(TQLMTemporaryRecordManager, RowsBeyondTheMemoryLimitSpillAndReadBackAtOnce) {
    const int held = HeldTemporaryFiles();
    // Limit 3, growth 2, a write buffer of 2 rows.
    TQLMTemporaryRecordManager rows(kRecordSize, 2, 2, 3);
    Fill(rows, 7);
    // Rows 0-2 stay in memory, and rows 3-6 go to the spill file.
    EXPECT_EQ(rows.RecordsInMemory(), 3);
    // Capacity stops at the limit of 3 instead of reaching the first block of 8 seen in
    // MemoryGrowsFromAFewRows.
    EXPECT_EQ(rows.MemoryCapacity(), 3) << "growth stops at the limit";
    ASSERT_NE(rows.SpillFile(), nullptr);
    EXPECT_TRUE(IsNamelessTemporaryFile(*rows.SpillFile()));

    struct TCase {
        uint8_t mode;
        int64_t from; // -1: from the start, -2: from the end
        int32_t value;
        uint8_t result;
    };
    // The cases cross the border between memory and file both ways (next from 2 gives 3, prior
    // from 3 gives 2), reach both ends, and find nothing past either end or at ID 7, one beyond
    // the last row.
    const std::vector<TCase> cases = {
        {nmNext, -1, 0, nrFound},   {nmPrior, -2, 6, nrFound}, {nmCurrent, 3, 3, nrFound},
        {nmCurrent, 6, 6, nrFound}, {nmNext, 2, 3, nrFound},   {nmPrior, 3, 2, nrFound},
        {nmNext, 6, -1, nrEOF},     {nmPrior, 0, -1, nrBOF},   {nmCurrent, 7, -1, nrNotApplicable},
        {nmPrior, -1, -1, nrBOF},   {nmNext, -2, -1, nrEOF},
    };
    for (const TCase& c : cases) {
        uint8_t result = 0;
        // For -1 and -2, the FromStart or FromEnd flag passed to Move picks the start.
        const TQLMRecordID from = TQLMTemporaryRecordManager::RecordIDOf(uint64_t(c.from));
        EXPECT_EQ(Move(rows, c.mode, from, c.from == -1, c.from == -2, result), c.value)
            << int(c.mode) << " " << c.from;
        EXPECT_EQ(result, c.result);
    }
    // Row 3, the first spilled one, lies at offset 0 of the file.
    const std::string file = TemporaryFileBytes(*rows.SpillFile());
    // All four spilled rows, 4 × 8 = 32 bytes, are in the file by now, though the write buffer
    // holds only 2 rows.
    ASSERT_EQ(file.size(), 4u * kRecordSize);
    EXPECT_EQ(GetLE<int32_t>(file.data()), 3);

    // GetRecNo counts from 1: record 0 is row 1, and an ID past the last row gives -1.
    EXPECT_EQ(rows.GetRecNo(TQLMTemporaryRecordManager::RecordIDOf(0), 0), 1);
    EXPECT_EQ(rows.GetRecNo(TQLMTemporaryRecordManager::RecordIDOf(7), 0), -1);
    EXPECT_TRUE(rows.RecordExists(TQLMTemporaryRecordManager::RecordIDOf(6), 0));
    EXPECT_FALSE(rows.RecordExists(TQLMTemporaryRecordManager::RecordIDOf(7), 0));

    rows.EmptyTable(0);
    EXPECT_EQ(rows.SpillFile(), nullptr);
    // EmptyTable drops the spill file, so the count of held temporary files returns to its
    // starting value.
    EXPECT_EQ(HeldTemporaryFiles(), held);
    uint8_t result = 0;
    Move(rows, nmNext, {}, true, false, result);
    EXPECT_EQ(result, nrEOF);
}

TEST(TQLMTemporaryRecordManager, SavedBlockHasItsFixedLayout) {
    // A limit of 2 and a write buffer of 2: rows 0 and 1 fill memory, and row 2 is the one spilled
    // row.
    TQLMTemporaryRecordManager rows(kRecordSize, 2, 2, 2);
    Fill(rows, 3); // the third row waits in the write buffer until the save
    // The header is 36 bytes: little-endian int32s, except the int64 count.
    std::vector<uint8_t> expected = {
        8,  0, 0, 0,             // record size
        3,  0, 0, 0, 0, 0, 0, 0, // record count
        2,  0, 0, 0,             // write-buffer records
        16, 0, 0, 0,             // write-buffer bytes
        2,  0, 0, 0,             // records in memory
        2,  0, 0, 0,             // memory capacity
        2,  0, 0, 0,             // memory limit
        2,  0, 0, 0,             // growth step
    };
    for (int32_t v : {0, 1}) {
        const std::vector<uint8_t> row = Row(v);
        expected.insert(expected.end(), row.begin(), row.end());
    }
    // An int64 byte count of the spill, 8 for one row, followed by that row's bytes.
    const std::vector<uint8_t> spill = {8, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), spill.begin(), spill.end());
    const std::vector<uint8_t> row = Row(2);
    expected.insert(expected.end(), row.begin(), row.end());
    const std::vector<uint8_t> saved = Saved(rows);
    EXPECT_EQ(saved, expected);

    auto stream = StreamOf(saved);
    // The limit of 100 given here is replaced by the stream's 2 when loading.
    TQLMTemporaryRecordManager loaded(kRecordSize, 10, 1000, 100);
    loaded.LoadFromStream(*stream);
    EXPECT_EQ(loaded.MemoryLimit(), 2) << "the limit comes from the stream";
    uint8_t result = 0;
    // Prior from the end reaches row 2, the one that was spilled.
    EXPECT_EQ(Move(loaded, nmPrior, {}, false, true, result), 2);
    std::vector<uint8_t> next = Row(3);
    TQLMRecordID id;
    ASSERT_TRUE(loaded.InsertRecord(next.data(), id, 0));
    EXPECT_EQ(Move(loaded, nmCurrent, id, false, false, result), 3);
}

// The memory block starts at 8 rows and doubles, by at most the growth step
// a time: every row keeps its number and bytes across each growth, and a
// record ID taken before a growth still reaches its row after it.
TEST(TQLMTemporaryRecordManager, MemoryGrowsFromAFewRowsAndRowsKeepTheirPlaces) {
    struct TCase {
        int32_t rows;
        int32_t capacity;
    };
    // Capacity starts at 8 with the first row and doubles, each step adding at most the growth
    // step of 1000: 8, 16, 32 … 1024, then 2024 rather than 2048, then 3024; with no rows there is
    // no block.
    const std::vector<TCase> cases = {{0, 0},   {1, 8},      {8, 8},       {9, 16},
                                      {17, 32}, {700, 1024}, {1025, 2024}, {3000, 3024}};
    for (const TCase& c : cases) {
        TQLMTemporaryRecordManager rows(kRecordSize, 10, 1000, 5000);
        Fill(rows, c.rows);
        EXPECT_EQ(rows.MemoryCapacity(), c.capacity) << c.rows;
        EXPECT_EQ(rows.RecordCount, c.rows);
        uint8_t result = 0;
        int32_t expected = 0;
        TQLMRecordID at;
        // Each step starts from the ID of the row just read, the first from the start; the loop
        // ends only when Navigate finds no more rows, which must be after exactly c.rows rows.
        for (bool first = true;; first = false) {
            const int32_t value = Move(rows, nmNext, at, first, false, result);
            if (result != nrFound)
                break;
            ASSERT_EQ(value, expected) << c.rows;
            at = TQLMTemporaryRecordManager::RecordIDOf(uint64_t(expected++));
        }
        EXPECT_EQ(expected, c.rows);
    }
    // A bookmark of the first row, taken before the block grew three times.
    TQLMTemporaryRecordManager rows(kRecordSize, 10, 1000, 5000);
    Fill(rows, 1);
    const TQLMRecordID first = TQLMTemporaryRecordManager::RecordIDOf(0);
    for (int32_t v = 1; v < 40; ++v) {
        std::vector<uint8_t> row = Row(v);
        TQLMRecordID id;
        ASSERT_TRUE(rows.InsertRecord(row.data(), id, 0));
    }
    uint8_t result = 0;
    // ID 0, taken before the block grew from 8 through 16 and 32 to 64, still reaches row 0 and
    // steps on to row 1.
    EXPECT_EQ(Move(rows, nmCurrent, first, false, false, result), 0);
    EXPECT_EQ(Move(rows, nmNext, first, false, false, result), 1);
    // GetRecNo counts from 1, so record 39 is row 40.
    EXPECT_EQ(rows.GetRecNo(TQLMTemporaryRecordManager::RecordIDOf(39), 0), 40);
}

// A result of many rows grows by new chunks: the rows already in memory are
// copied only while the first chunk doubles, not at every growth, and the
// saved block and a table loaded from it still list every row in order.
TEST(TQLMTemporaryRecordManager, ManyRowsGrowWithoutCopyingTheRowsHeld) {
    constexpr int32_t kRows = 200000;
    // A limit of twice the row count keeps every row in memory, so nothing spills.
    TQLMTemporaryRecordManager rows(kRecordSize, 10, 1000, 2 * kRows);
    const int32_t reallocs = MemoryManager().ReallocMemCalls();
    const int32_t allocations = MemoryManager().GetMemCalls();
    Fill(rows, kRows);
    // 1024 + 199 × 1000 = 200024.
    EXPECT_EQ(rows.MemoryCapacity(), 200024);
    // Doubling from 8 to 1024 takes seven copies; after that, growths add 1000-row chunks, so
    // allocations stay near kRows/1000.
    EXPECT_LE(MemoryManager().ReallocMemCalls() - reallocs, 8) << "copies beyond the first chunk";
    EXPECT_LE(MemoryManager().GetMemCalls() - allocations, kRows / 1000 + 10);

    const std::vector<uint8_t> saved = Saved(rows);
    constexpr size_t kRowsAt = 36; // after the block's header
    // A 36-byte header, 8 bytes per row, then the 8-byte spill size, which is zero here.
    ASSERT_EQ(saved.size(), kRowsAt + size_t{kRows} * kRecordSize + 8);
    // The chunk edges 1023/1024 and 2023/2024 show that rows stay in order across chunks in the
    // saved block.
    for (int32_t v : {0, 1023, 1024, 2023, 2024, 150000, kRows - 1})
        ASSERT_EQ(GetLE<int32_t>(saved.data() + kRowsAt + size_t(v) * kRecordSize), v) << v;
    auto stream = StreamOf(saved);
    TQLMTemporaryRecordManager loaded(kRecordSize, 10, 1000, 100);
    loaded.LoadFromStream(*stream);
    std::vector<uint8_t> next = Row(kRows);
    TQLMRecordID id;
    // One more row is appended after loading and is then reached by ID, together with rows that
    // came from the block.
    ASSERT_TRUE(loaded.InsertRecord(next.data(), id, 0));
    uint8_t result = 0;
    for (int32_t v : {0, 150000, kRows})
        EXPECT_EQ(Move(loaded, nmCurrent, TQLMTemporaryRecordManager::RecordIDOf(uint64_t(v)),
                       false, false, result),
                  v);
}

} // namespace temporary

// A block damaged at one place, and the error that refuses it.
struct TBlockDamage {
    // what labels the failure message, offset is where bytes overwrites the good block, and code
    // is the error the load must raise.
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    int32_t code;
};

struct TMemoryBlocks {
    // Capacity 5, lowest 0, highest 3, 0xE2.
    static std::vector<uint8_t> Good() {
        // Growth 5, rows in slots 0-3 and slot 1 deleted: capacity 5 with one gap.
        auto rows = memory::Rows(5);
        for (int32_t v = 0; v < 4; ++v)
            memory::Insert(rows, v);
        rows.DeleteRecord({1, 0}, 0);
        return Saved(rows);
    }
    static std::unique_ptr<TQLMMemoryRecordManager> Fresh() {
        return std::make_unique<TQLMMemoryRecordManager>(
            memory::kRecordSize, 5, std::vector<TQLMMemoryRecordManager::TBlobField>{});
    }
    static std::vector<TBlockDamage> Damages() {
        // Capacity is at 0, the no-gaps byte at 4, lowest at 5 and highest at 9. 0xFFFFFFFF is -1;
        // 0x7FFFFFFF asks for a bitmap far longer than the stream; lowest 1 skips used slot 0;
        // highest 4 names an unused slot; no-gaps 1 contradicts free slot 1.
        return {
            {"negative capacity", 0, {0xFF, 0xFF, 0xFF, 0xFF}, 10449},
            {"capacity beyond the stream", 0, {0xFF, 0xFF, 0xFF, 0x7F}, 10449},
            {"lowest not the first used slot", 5, {1}, 10451},
            {"highest not the last used slot", 9, {4}, 10452},
            {"no gaps claimed over a gap", 4, {1}, 10450},
        };
    }
};

struct TTemporaryBlocks {
    static std::vector<uint8_t> Good() {
        // The same block as in SavedBlockHasItsFixedLayout: three rows, two in memory and one
        // spilled.
        TQLMTemporaryRecordManager rows(temporary::kRecordSize, 2, 2, 2);
        temporary::Fill(rows, 3);
        return Saved(rows);
    }
    static std::unique_ptr<TQLMTemporaryRecordManager> Fresh() {
        return std::make_unique<TQLMTemporaryRecordManager>(temporary::kRecordSize, 10, 1000, 100);
    }
    static std::vector<TBlockDamage> Damages() {
        // Byte 11 is the top byte of the int64 count, so 0x80 makes it negative. 17 is not 2 × 8.
        // 4 in memory exceeds the 3 rows. Capacity 1 is below the 2 in memory. Limit 3 with 2 in
        // memory contradicts the spilled row. Growth is 0. At 52, after two 8-byte rows, the spill
        // size claims 16 bytes for one row.
        return {
            {"another record size", 0, {9}, 11217},
            {"negative count", 11, {0x80}, 11218},
            {"huge write buffer", 12, {0xFF, 0xFF, 0xFF, 0x7F}, 11219},
            {"write-buffer bytes not its records", 16, {17}, 11220},
            {"more in memory than rows", 20, {4}, 11221},
            {"capacity below the rows in memory", 24, {1}, 11222},
            {"spilled rows below the limit", 28, {3}, 11223},
            {"no growth", 32, {0}, 11224},
            {"spill size not the spilled rows", 52, {16}, 11227},
        };
    }
};

template <class TBlocks>
class TQLMInMemoryRecordManagerBlocks : public ::testing::Test {};
using TBlockKinds = ::testing::Types<TMemoryBlocks, TTemporaryBlocks>;
// Each block kind supplies Good, Fresh and Damages, so the one test below runs over both managers.
TYPED_TEST_SUITE(TQLMInMemoryRecordManagerBlocks, TBlockKinds);

// A damaged block is refused with the error of its damage, one cut short
// with some error, before the rows are allocated.
TYPED_TEST(TQLMInMemoryRecordManagerBlocks, DamagedBlocksAreRefused) {
    const std::vector<uint8_t> good = TypeParam::Good();
    for (const TBlockDamage& c : TypeParam::Damages()) {
        std::vector<uint8_t> bytes = good;
        // Each case patches a fresh copy of the good block at its offset and loads it into a fresh
        // manager.
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.offset));
        auto stream = StreamOf(bytes);
        auto loaded = TypeParam::Fresh();
        EXPECT_EQ(CodeOf([&] { loaded->LoadFromStream(*stream); }), c.code) << c.what;
    }
    // Every prefix shorter than the whole block, from empty up to one byte short, must make the
    // load fail with a nonzero code.
    for (size_t size = 0; size < good.size(); ++size) {
        auto stream = StreamOf({good.begin(), good.begin() + long(size)});
        auto loaded = TypeParam::Fresh();
        EXPECT_NE(CodeOf([&] { loaded->LoadFromStream(*stream); }), 0) << size;
    }
}

} // namespace
