/*
 * Tests TQLMTemporaryRecordManager: its 48-bit record-ID encoding, rows past the memory limit
 * spilling to a file and being navigated on both sides of that limit, the fixed byte layout it
 * saves and loads, and the refusal of damaged or cut-short saved blocks. The helpers make 8-byte
 * rows that hold a value and its negation, and fill a manager while checking sequential record
 * numbers. They also navigate and decode the value reached, and move saved bytes between streams
 * and vectors.
 */
#include "dbengine/storage/TQLMTemporaryRecordManager.h"

#include "QLMTableTestSupport.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/QLMBytes.h"
#include "platform/os/FileSystem.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kRecordSize = 8;

std::vector<uint8_t> Row(int32_t value) {
    std::vector<uint8_t> row(kRecordSize, 0);
    // Bytes 0-3 hold the value and bytes 4-7 its negation, both little-endian, so Move can read
    // the value from the first four bytes.
    PutLE<int32_t>(row.data(), value);
    PutLE<int32_t>(row.data() + 4, -value);
    return row;
}

void Fill(TQLMTemporaryRecordManager& rows, int32_t count) {
    for (int32_t v = 0; v < count; ++v) {
        std::vector<uint8_t> row = Row(v);
        TQLMRecordID id;
        // A failed ASSERT here ends only this helper. Record numbers must run 0, 1, 2 and so on in
        // insert order.
        ASSERT_TRUE(rows.InsertRecord(row.data(), id, 0));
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
    return request.Result == nrFound ? GetLE<int32_t>(buffer.data()) : -1;
}

std::string FileBytes(const std::string& fileName) {
    std::ifstream in(NativePath(fileName), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Saved(TQLMTemporaryRecordManager& rows) {
    TQLMMemoryStream stream;
    rows.SaveToStream(stream);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    // Rewound so the read starts at the first saved byte.
    stream.SetPosition(0);
    stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

std::unique_ptr<TQLMMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<TQLMMemoryStream>();
    stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Rewound so LoadFromStream reads from the start.
    stream->SetPosition(0);
    return stream;
}

TEST(TQLMTemporaryRecordManager, RecordIDsAreFortyEightBitNumbersLowByteFirst) {
    // The low 32 bits go to PageNo and the high 16 bits to PageItemNo. A record size of 0 is
    // refused with 10124.
    const TQLMRecordID id = TQLMTemporaryRecordManager::RecordIDOf(0x123456789ABCull);
    EXPECT_EQ(id.PageNo, int32_t(0x56789ABC));
    EXPECT_EQ(id.PageItemNo, 0x1234);
    EXPECT_EQ(TQLMTemporaryRecordManager::RecordNumber(id), 0x123456789ABCull);
    EXPECT_EQ(CodeOf([] { TQLMTemporaryRecordManager(0, 10, 1000, 5); }), 10124);
}

TEST(TQLMTemporaryRecordManager, RowsBeyondTheMemoryLimitSpillAndReadBackAtOnce) {
    // Limit 3, growth 2, a write buffer of 2 rows.
    TQLMTemporaryRecordManager rows(kRecordSize, 2, 2, 3);
    // Seven rows with a limit of 3: rows 0-2 stay in memory and rows 3-6 spill.
    Fill(rows, 7);
    EXPECT_EQ(rows.RecordsInMemory(), 3);
    EXPECT_EQ(rows.MemoryCapacity(), 3) << "growth stops at the limit";
    const std::string spill = rows.SpillFileName();
    ASSERT_FALSE(spill.empty());

    struct TCase {
        uint8_t mode;
        int64_t from; // -1: from the start, -2: from the end
        int32_t value;
        uint8_t result;
    };
    // A from of -1 sets FromStart and -2 sets FromEnd. The cases cross the memory/spill boundary
    // both ways (2 to 3, 3 to 2), read the first and last spilled rows, and step off either end.
    // They also ask for ID 7, one past the last row, which is not applicable.
    const std::vector<TCase> cases = {
        {nmNext, -1, 0, nrFound},   {nmPrior, -2, 6, nrFound}, {nmCurrent, 3, 3, nrFound},
        {nmCurrent, 6, 6, nrFound}, {nmNext, 2, 3, nrFound},   {nmPrior, 3, 2, nrFound},
        {nmNext, 6, -1, nrEOF},     {nmPrior, 0, -1, nrBOF},   {nmCurrent, 7, -1, nrNotApplicable},
        {nmPrior, -1, -1, nrBOF},   {nmNext, -2, -1, nrEOF},
    };
    for (const TCase& c : cases) {
        uint8_t result = 0;
        const TQLMRecordID from = TQLMTemporaryRecordManager::RecordIDOf(uint64_t(c.from));
        EXPECT_EQ(Move(rows, c.mode, from, c.from == -1, c.from == -2, result), c.value)
            << int(c.mode) << " " << c.from;
        EXPECT_EQ(result, c.result);
    }
    // Row 3, the first spilled one, lies at offset 0 of the file.
    const std::string file = FileBytes(spill);
    // Four spilled rows of 8 bytes each, all on file by this point.
    ASSERT_EQ(file.size(), 4u * kRecordSize);
    EXPECT_EQ(GetLE<int32_t>(file.data()), 3);

    // Record numbers are 1-based: ID 0 is record 1, and the absent ID 7 gives -1.
    EXPECT_EQ(rows.GetRecNo(TQLMTemporaryRecordManager::RecordIDOf(0), 0), 1);
    EXPECT_EQ(rows.GetRecNo(TQLMTemporaryRecordManager::RecordIDOf(7), 0), -1);
    EXPECT_TRUE(rows.RecordExists(TQLMTemporaryRecordManager::RecordIDOf(6), 0));
    EXPECT_FALSE(rows.RecordExists(TQLMTemporaryRecordManager::RecordIDOf(7), 0));

    // Emptying removes the spill file, and the next move from the start then finds no rows.
    rows.EmptyTable(0);
    EXPECT_FALSE(FileExists(spill));
    uint8_t result = 0;
    Move(rows, nmNext, {}, true, false, result);
    EXPECT_EQ(result, nrEOF);
}

TEST(TQLMTemporaryRecordManager, SavedBlockHasItsFixedLayout) {
    TQLMTemporaryRecordManager rows(kRecordSize, 2, 2, 2);
    Fill(rows, 3); // the third row waits in the write buffer until the save
    // The header is a 4-byte record size, an 8-byte count and six 4-byte fields, 36 bytes in all.
    // It is followed by the two rows in memory, the 8-byte size of the spilled part (one row, so
    // 8) and that row. The offsets used below follow from this: the count at 4, the fields at
    // 12-32 and the spill size at 52.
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
    const std::vector<uint8_t> spill = {8, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), spill.begin(), spill.end());
    const std::vector<uint8_t> row = Row(2);
    expected.insert(expected.end(), row.begin(), row.end());
    const std::vector<uint8_t> saved = Saved(rows);
    EXPECT_EQ(saved, expected);

    auto stream = StreamOf(saved);
    TQLMTemporaryRecordManager loaded(kRecordSize, 10, 1000, 100);
    loaded.LoadFromStream(*stream);
    EXPECT_EQ(loaded.MemoryLimit(), 2) << "the limit comes from the stream";
    uint8_t result = 0;
    // The loaded manager carries on: from the end its last row is 2, and a row appended after
    // loading reads back by its returned ID.
    EXPECT_EQ(Move(loaded, nmPrior, {}, false, true, result), 2);
    std::vector<uint8_t> next = Row(3);
    TQLMRecordID id;
    ASSERT_TRUE(loaded.InsertRecord(next.data(), id, 0));
    EXPECT_EQ(Move(loaded, nmCurrent, id, false, false, result), 3);
}

TEST(TQLMTemporaryRecordManager, DamagedBlocksAreRefused) {
    TQLMTemporaryRecordManager rows(kRecordSize, 2, 2, 2);
    Fill(rows, 3);
    const std::vector<uint8_t> good = Saved(rows);
    struct TCase {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // Each case overwrites one field of the good block. Offset 11 is the top byte of the 8-byte
    // count, so 0x80 makes it negative. At offset 16, 17 write-buffer bytes no longer equal 2
    // records of 8. At offset 20, 4 rows in memory exceed the 3 rows in all. A spill size of 16 at
    // offset 52 claims two spilled rows where there is one.
    const std::vector<TCase> cases = {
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
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.offset));
        auto stream = StreamOf(bytes);
        TQLMTemporaryRecordManager loaded(kRecordSize, 10, 1000, 100);
        EXPECT_EQ(CodeOf([&] { loaded.LoadFromStream(*stream); }), c.code) << c.what;
    }
    // Every cut-short prefix, from empty to one byte short of the whole, must fail with a nonzero
    // code.
    for (size_t size = 0; size < good.size(); ++size) {
        auto stream = StreamOf({good.begin(), good.begin() + long(size)});
        TQLMTemporaryRecordManager loaded(kRecordSize, 10, 1000, 100);
        EXPECT_NE(CodeOf([&] { loaded.LoadFromStream(*stream); }), 0) << size;
    }
}

} // namespace
