#include "dbengine/storage/TQLMDiskRecordManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMRowBlobs.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/TQLMTestDiskTable.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int32_t kSession = TQLMTestDiskTable::kSession;

// A table with the given columns and its record manager.
struct TRows {
    explicit TRows(uint16_t pageSize = 512, TQLMFileSystem* fileSystem = nullptr)
        : table(pageSize, fileSystem) {}
    // The same table over its file opened again (`closed` has closed it).
    explicit TRows(const TRows& closed) : table(closed.table) { Open(); }

    TQLMDiskRecordManager& Open() {
        manager = std::make_unique<TQLMDiskRecordManager>(&table, &table.Pages, table.MapFilePageNo,
                                                          table.RecordBufferSize(),
                                                          table.DiskRecordSize());
        manager->LoadPageMap(kSession);
        return *manager;
    }
    std::vector<uint8_t> Buffer() const {
        std::vector<uint8_t> buffer(static_cast<size_t>(table.RecordBufferSize()), 0);
        std::memset(buffer.data(), 0xFF,
                    static_cast<size_t>(NullBitmapSize(table.Fields.GetCount())));
        return buffer;
    }
    void Set(std::vector<uint8_t>& buffer, int32_t field, const void* value, size_t size) {
        const TQLMFieldDef& def = *table.Fields.GetFieldDef(field);
        SetNullBit(buffer.data(), field, false);
        std::memcpy(buffer.data() + def.BufferOffset, value, size);
    }
    void SetInt(std::vector<uint8_t>& buffer, int32_t field, int32_t value) {
        Set(buffer, field, &value, sizeof value);
    }
    int32_t Int(const std::vector<uint8_t>& buffer, int32_t field) const {
        return GetLE<int32_t>(buffer.data() + table.Fields.GetFieldDef(field)->BufferOffset);
    }
    std::string Text(const std::vector<uint8_t>& buffer, int32_t field) const {
        return reinterpret_cast<const char*>(buffer.data() +
                                             table.Fields.GetFieldDef(field)->BufferOffset);
    }
    // A new in-memory BLOB value in the buffer's slot.
    void SetBlob(std::vector<uint8_t>& buffer, int32_t field, const std::string& data) {
        const TQLMFieldDef& def = *table.Fields.GetFieldDef(field);
        auto* block = static_cast<uint8_t*>(
            MemoryManager().GetMem(static_cast<int32_t>(data.size()) + QLMBlobValueHeaderSize));
        PutLE<int32_t>(block, 1);
        PutLE<int64_t>(block + 4, static_cast<int64_t>(data.size()));
        std::memcpy(block + QLMBlobValueHeaderSize, data.data(), data.size());
        SetNullBit(buffer.data(), field, false);
        SetBlobSlotValue(buffer.data() + def.BufferOffset, block);
    }
    // With `where`, read as a reader that only looks at the bytes where
    // they lie (ReadItemBytes).
    std::string BlobData(const TQLMRecordID& reference, bool where = false) {
        int64_t size = 0;
        TQLMMemoryBlock data;
        TQLMItemHeader header;
        const uint8_t* bytes = nullptr;
        if (where) {
            bytes = manager->ReadItemBytes(kSession, reference, size, data, header);
        } else {
            manager->ReadItem(kSession, reference, size, data, header);
            bytes = data.Bytes();
        }
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    }
    TQLMRecordID Insert(std::vector<uint8_t>& buffer) {
        TQLMRecordID id;
        EXPECT_TRUE(manager->InsertRecord(buffer.data(), id, kSession));
        return id;
    }
    // Reads the record into a fresh buffer, with the BLOB values that
    // `rowBlobs` asks for where it is set; the navigation result.
    uint8_t Read(const TQLMRecordID& id, std::vector<uint8_t>& buffer) {
        buffer = Buffer();
        TQLMNavigationRequest request;
        request.SessionID = kSession;
        request.Mode = nmCurrent;
        request.RecordID = id;
        request.RecordBuffer = buffer.data();
        if (rowBlobs != nullptr)
            rowBlobs->StartLoad(buffer.data(), rowChanges);
        request.RowBlobs = rowBlobs;
        manager->Navigate(request);
        return request.Result;
    }
    // Storage order, walked with next (or prior) moves.
    std::vector<TQLMRecordID> Walk(bool forward) {
        std::vector<TQLMRecordID> ids;
        TQLMNavigationRequest request;
        request.SessionID = kSession;
        request.Mode = forward ? nmNext : nmPrior;
        request.FromStart = forward;
        request.FromEnd = !forward;
        while (true) {
            manager->Navigate(request);
            if (request.Result != nrFound)
                break;
            ids.push_back(request.RecordID);
        }
        EXPECT_EQ(request.Result, forward ? nrEOF : nrBOF);
        if (!forward)
            std::reverse(ids.begin(), ids.end());
        return ids;
    }
    void Commit() {
        manager->SavePageMap(kSession);
        table.Pages.CommitSessionPages(kSession);
    }

    TQLMTestDiskTable table;
    std::unique_ptr<TQLMDiskRecordManager> manager;
    TQLMRowBlobs* rowBlobs = nullptr;
    std::atomic<uint64_t> rowChanges{0};
};

TEST(TQLMDiskRecordManager, RecordsPerPageAndChainMode) {
    // 4096-byte pages hold 4056 data bytes.
    struct {
        int32_t size;
        bool chain;
        int32_t perPage;
    } cases[] = {{100, false, 40}, {2027, false, 2}, {2028, true, 1}, {10000, true, 1}};
    for (const auto& c : cases) {
        TRows rows(4096);
        rows.table.AddField("Data", aftBytes, c.size - 1);
        rows.Open();
        EXPECT_EQ(rows.manager->DiskRecordSize(), c.size);
        EXPECT_EQ(rows.manager->ChainMode(), c.chain) << c.size;
        EXPECT_EQ(rows.manager->RecordsPerPage(), c.perPage) << c.size;
    }
    TRows rows;
    rows.table.AddField("ID", aftInteger);
    EXPECT_EQ(CodeOf([&] {
                  TQLMDiskRecordManager(&rows.table, &rows.table.Pages, rows.table.MapFilePageNo,
                                        rows.table.RecordBufferSize(), 0);
              }),
              10522);
    // A record size that the columns do not fit.
    EXPECT_EQ(CodeOf([&] {
                  TQLMDiskRecordManager(&rows.table, &rows.table.Pages, rows.table.MapFilePageNo,
                                        rows.table.RecordBufferSize(), 3);
              }),
              10508);
}

TEST(TQLMDiskRecordManager, SlotRecordsInsertNavigateNumberAndDelete) {
    TRows rows;
    rows.table.AddField("ID", aftInteger);
    rows.table.AddField("Name", aftChar, 30);
    TQLMDiskRecordManager& manager = rows.Open();
    const int32_t perPage = manager.RecordsPerPage();
    ASSERT_EQ(perPage, 13); // 472 data bytes, 36-byte records: 2 + 13 x 36 = 470

    std::vector<TQLMRecordID> ids;
    for (int32_t i = 0; i < 40; ++i) {
        auto buffer = rows.Buffer();
        rows.SetInt(buffer, 0, i);
        const std::string name = "row " + std::to_string(i);
        rows.Set(buffer, 1, name.c_str(), name.size() + 1);
        ids.push_back(rows.Insert(buffer));
    }
    rows.Commit();
    EXPECT_EQ(manager.GetRecordCount(), 40);
    EXPECT_EQ(ids[0].PageNo, ids[12].PageNo);
    EXPECT_EQ(ids[12].PageItemNo, 12);
    EXPECT_NE(int32_t{ids[13].PageNo}, int32_t{ids[0].PageNo});

    // The slot page as stored: bitmap, then the slots.
    std::vector<uint8_t> page = rows.table.FilePage(ids[0].PageNo);
    EXPECT_EQ(GetLE<int16_t>(page.data() + 8), PageTypeIDTableRows);
    EXPECT_EQ(GetLE<int32_t>(page.data() + 10), -1);
    EXPECT_EQ(GetLE<int32_t>(page.data() + 22), TQLMTestDiskTable::kTableID);
    EXPECT_EQ(page[40], 0x00);
    EXPECT_EQ(page[41], 0xE0); // slots 8-12 used, 13-15 free bits
    EXPECT_EQ(GetLE<int32_t>(page.data() + 40 + 2 + 5 * 36 + 1), 5);

    EXPECT_EQ(rows.Walk(true), ids);
    EXPECT_EQ(rows.Walk(false), ids);
    for (int32_t i = 0; i < 40; ++i) {
        std::vector<uint8_t> buffer;
        ASSERT_EQ(rows.Read(ids[i], buffer), nrFound);
        EXPECT_EQ(rows.Int(buffer, 0), i);
        EXPECT_EQ(rows.Text(buffer, 1), "row " + std::to_string(i));
        EXPECT_EQ(manager.GetRecordNumber(ids[i], kSession), i + 1);
        TQLMRecordID located;
        manager.LocateRecordNumber(kSession, located, i + 1);
        EXPECT_EQ(located, ids[i]);
        EXPECT_EQ(manager.GetRecNo(ids[i], kSession), i / perPage * perPage + 1);
    }
    TQLMRecordID none;
    manager.LocateRecordNumber(kSession, none, 41);
    EXPECT_EQ(none.PageNo, -1);

    // Next from the last gives EOF and leaves the ID alone.
    TQLMNavigationRequest request;
    request.SessionID = kSession;
    request.Mode = nmNext;
    request.RecordID = ids.back();
    manager.Navigate(request);
    EXPECT_EQ(request.Result, nrEOF);
    EXPECT_EQ(request.RecordID, ids.back());

    // Deleting: gaps are skipped, numbers close up, a page's last record
    // frees the page and its slot is taken by a later insert.
    for (int32_t i : {0, 5, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
        EXPECT_TRUE(manager.DeleteRecord(ids[i], kSession));
    EXPECT_EQ(CodeOf([&] { manager.DeleteRecord(ids[5], kSession); }), 10516);
    EXPECT_FALSE(manager.RecordExists(ids[5], kSession));
    EXPECT_TRUE(manager.RecordExists(ids[6], kSession));
    EXPECT_EQ(manager.GetRecordCount(), 25);
    EXPECT_EQ(manager.GetRecordNumber(ids[6], kSession), 5);
    EXPECT_EQ(manager.GetRecordNumber(ids[26], kSession), 12);
    std::vector<uint8_t> buffer;
    EXPECT_EQ(CodeOf([&] { rows.Read(ids[5], buffer); }), 10518);
    std::vector<TQLMRecordID> left;
    for (int32_t i = 0; i < 40; ++i)
        if (i != 0 && i != 5 && (i < 13 || i > 25))
            left.push_back(ids[i]);
    EXPECT_EQ(rows.Walk(true), left);
    EXPECT_EQ(rows.Walk(false), left);
    rows.Commit();
    EXPECT_FALSE(manager.RecordExists(ids[13], kSession));

    auto again = rows.Buffer();
    rows.SetInt(again, 0, 99);
    const TQLMRecordID reused = rows.Insert(again);
    EXPECT_TRUE(reused == ids[0] || reused == ids[5]);
    EXPECT_EQ(manager.GetRecordCount(), 26);

    manager.EmptyTable(kSession);
    rows.Commit();
    EXPECT_EQ(manager.GetRecordCount(), 0);
    EXPECT_TRUE(rows.Walk(true).empty());
    EXPECT_FALSE(manager.RecordExists(ids[1], kSession));
}

// ID Integer, Sh ShortInt, W Word, L LargeInt, Ca Cardinal, and a Name
// String in the table `withText`: rows 0 .. 399 over many pages, some of
// their values null, every fifth row and a run of whole pages deleted.
struct TNumberRows : TRows {
    struct TValues {
        int32_t id = 0;
        std::optional<int8_t> sh;
        uint16_t w = 0;
        std::optional<int64_t> l;
        uint32_t ca = 0;
    };
    static constexpr int32_t kCount = 400;

    explicit TNumberRows(bool withText) {
        for (auto [name, type] : {std::pair{"ID", aftInteger},
                                  {"Sh", aftShortInt},
                                  {"W", aftWord},
                                  {"L", aftLargeInt},
                                  {"Ca", aftCardinal}})
            table.AddField(name, type);
        if (withText)
            table.AddField("Name", aftString, 10);
        Open();
        for (int32_t i = 0; i < kCount; ++i) {
            TValues v;
            v.id = i;
            if (i % 11 != 0)
                v.sh = static_cast<int8_t>(i * 37 % 256 - 128);
            v.w = static_cast<uint16_t>(i * 163 % 65536);
            if (i % 13 != 0)
                v.l = (i - 200) * int64_t{10'000'000'007};
            v.ca = static_cast<uint32_t>(i) * 10'000'019u;
            auto buffer = Buffer();
            SetInt(buffer, 0, v.id);
            if (v.sh)
                Set(buffer, 1, &*v.sh, 1);
            Set(buffer, 2, &v.w, 2);
            if (v.l)
                Set(buffer, 3, &*v.l, 8);
            Set(buffer, 4, &v.ca, 4);
            if (withText)
                Set(buffer, 5, "text", 5);
            const TQLMRecordID id = Insert(buffer);
            if (i % 5 == 0 || (i >= 100 && i < 160))
                EXPECT_TRUE(manager->DeleteRecord(id, kSession));
            else
                values.emplace_back(id, v);
        }
        Commit();
    }
    // A test of `column` as a comparison reads it.
    TQLMColumnTest Test(int32_t column, uint8_t passing, int64_t constant,
                        bool nullPasses = false) {
        const TQLMFieldDef& field = *table.Fields.GetFieldDef(column);
        TQLMColumnTest test;
        test.Column = column;
        test.DataType = field.DataType;
        test.Size = field.FullSize;
        test.BufferOffset = field.BufferOffset;
        test.Constant = constant;
        test.Passing = passing;
        test.NullPasses = nullPasses;
        return test;
    }
    // The rows a run with `tests` visits in storage order, walked forward
    // or backward in one run, or in runs that each stop at the row they
    // visit and start again from it; whether the rows were tested.
    std::vector<TQLMRecordID> Run(const std::vector<TQLMColumnTest>& tests, bool forward,
                                  bool oneRun, bool& tested) {
        std::vector<TQLMRecordID> ids;
        auto buffer = Buffer();
        const auto untouched = buffer;
        TQLMNavigationRequest request;
        request.SessionID = kSession;
        request.Mode = forward ? nmNext : nmPrior;
        request.FromStart = forward;
        request.FromEnd = !forward;
        request.RecordBuffer = buffer.data();
        request.RowTests = &tests;
        for (bool stopped = true; stopped;) {
            stopped = false;
            manager->NavigateRun(request, [&] {
                ids.push_back(request.RecordID);
                stopped = !oneRun;
                return oneRun;
            });
        }
        tested = request.RowsTested;
        EXPECT_EQ(request.Result, forward ? nrEOF : nrBOF);
        if (tested) {
            EXPECT_EQ(buffer, untouched) << "a tested run reads no row";
        }
        if (!forward)
            std::reverse(ids.begin(), ids.end());
        return ids;
    }

    std::vector<std::pair<TQLMRecordID, TValues>> values; // the rows left
};

// A run with row tests visits exactly the rows whose stored columns pass
// them, in storage order either way, skipping free slots and empty pages,
// from either end or from a row it stopped at, and reads none of them.
TEST(TQLMDiskRecordManager, ARunWithRowTestsVisitsTheRowsWhoseStoredColumnsPass) {
    SKIP_WITHOUT_SHORTCUTS();
    using T = TQLMColumnTest;
    using TValues = TNumberRows::TValues;
    struct TCase {
        const char* name;
        std::function<std::vector<T>(TNumberRows&)> tests;
        std::function<bool(const TValues&)> passes;
    };
    const TCase cases[] = {
        {"int8 below 0", [](auto& r) { return std::vector{r.Test(1, T::toLess, 0)}; },
         [](const TValues& v) { return v.sh && *v.sh < 0; }},
        {"int8 other than 5, null passing",
         [](auto& r) { return std::vector{r.Test(1, T::toLess | T::toGreater, 5, true)}; },
         [](const TValues& v) { return !v.sh || *v.sh != 5; }},
        {"uint16 at least 60000",
         [](auto& r) { return std::vector{r.Test(2, T::toEqual | T::toGreater, 60000)}; },
         [](const TValues& v) { return v.w >= 60000; }},
        {"int64 between",
         [](auto& r) {
             return std::vector{r.Test(3, T::toGreater, -500'000'000'000),
                                r.Test(3, T::toLess | T::toEqual, 50 * int64_t{10'000'000'007})};
         },
         [](const TValues& v) {
             return v.l && *v.l > -500'000'000'000 && *v.l <= 50 * int64_t{10'000'000'007};
         }},
        {"uint32 above every int32",
         [](auto& r) { return std::vector{r.Test(4, T::toGreater, 3'000'000'000)}; },
         [](const TValues& v) { return v.ca > 3'000'000'000u; }},
        {"one row", [](auto& r) { return std::vector{r.Test(0, T::toEqual, 251)}; },
         [](const TValues& v) { return v.id == 251; }},
        {"no row", [](auto& r) { return std::vector{r.Test(0, T::toLess, 0)}; },
         [](const TValues&) { return false; }},
        {"no test", [](auto&) { return std::vector<T>{}; }, [](const TValues&) { return true; }},
    };
    for (bool withText : {false, true}) {
        TNumberRows rows(withText);
        ASSERT_GT(rows.values.back().first.PageNo - rows.values.front().first.PageNo, 10)
            << "rows over many pages";
        for (const TCase& c : cases) {
            const std::vector<T> tests = c.tests(rows);
            std::vector<TQLMRecordID> expected;
            for (const auto& [id, values] : rows.values)
                if (c.passes(values))
                    expected.push_back(id);
            for (bool forward : {true, false})
                for (bool oneRun : {true, false}) {
                    bool tested = false;
                    EXPECT_EQ(rows.Run(tests, forward, oneRun, tested), expected)
                        << c.name << (withText ? ", with text" : "")
                        << (forward ? ", forward" : ", backward") << (oneRun ? "" : ", restarted");
                    EXPECT_TRUE(tested) << c.name;
                }
        }
        // A test that reads its column as another type than the table's is
        // no test of the stored rows: the run visits and reads every row.
        T otherType = rows.Test(2, T::toLess, 0);
        otherType.DataType = bftSignedInt16;
        bool tested = true;
        EXPECT_EQ(rows.Run({otherType}, true, true, tested).size(), rows.values.size());
        EXPECT_FALSE(tested);
    }
}

TEST(TQLMDiskRecordManager, ChainRecordsSpanPages) {
    TRows rows(4096);
    rows.table.AddField("ID", aftInteger);
    rows.table.AddField("Data", aftBytes, 9995);
    TQLMDiskRecordManager& manager = rows.Open();
    ASSERT_EQ(manager.DiskRecordSize(), 10000);
    std::vector<uint8_t> data(9995);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    std::vector<TQLMRecordID> ids;
    for (int32_t i = 0; i < 3; ++i) {
        auto buffer = rows.Buffer();
        rows.SetInt(buffer, 0, i);
        data[0] = static_cast<uint8_t>(i);
        rows.Set(buffer, 1, data.data(), data.size());
        ids.push_back(rows.Insert(buffer));
        EXPECT_EQ(ids.back().PageItemNo, 0);
    }
    rows.Commit();
    EXPECT_EQ(manager.GetRecordCount(), 3);

    // 4056 + 4056 + 1888 bytes, linked, the later pages of kind 1.
    std::vector<uint8_t> first = rows.table.FilePage(ids[1].PageNo);
    const int32_t second = GetLE<int32_t>(first.data() + 10);
    const int32_t third = GetLE<int32_t>(rows.table.FilePage(second).data() + 10);
    EXPECT_EQ(GetLE<int32_t>(rows.table.FilePage(third).data() + 10), -1);
    EXPECT_EQ(GetLE<int32_t>(first.data() + 41), 1);
    EXPECT_EQ(rows.table.FilePage(third)[40 + 1887], data[9995 - 1]);
    EXPECT_EQ(manager.PageMaps().GetPageEntry(kSession, second).Kind, tpkRecordPart);

    EXPECT_EQ(rows.Walk(true), ids);
    EXPECT_EQ(rows.Walk(false), ids);
    EXPECT_EQ(manager.GetRecordNumber(ids[2], kSession), 3);
    EXPECT_EQ(manager.GetRecNo(ids[2], kSession), 3);

    auto buffer = rows.Buffer();
    rows.SetInt(buffer, 0, 42);
    data[9994] = 0xAB;
    rows.Set(buffer, 1, data.data(), data.size());
    manager.UpdateRecord(buffer.data(), ids[1], kSession);
    std::vector<uint8_t> read;
    ASSERT_EQ(rows.Read(ids[1], read), nrFound);
    EXPECT_EQ(read, buffer);

    const int32_t pagesBefore = rows.table.Pages.GetPageCount();
    manager.DeleteRecord(ids[1], kSession);
    rows.Commit();
    EXPECT_EQ(manager.GetRecordCount(), 2);
    EXPECT_FALSE(manager.RecordExists(ids[1], kSession));
    EXPECT_EQ(rows.Walk(true), (std::vector<TQLMRecordID>{ids[0], ids[2]}));
    // The three freed pages take the next record.
    rows.Insert(buffer);
    rows.Commit();
    EXPECT_EQ(rows.table.Pages.GetPageCount(), pagesBefore);
}

// ID, Name String(20), Wide WideString(10), Data BLOB.
struct TItemRows : TRows {
    explicit TItemRows(TQLMFileSystem* fileSystem = nullptr) : TRows(512, fileSystem) {
        table.AddField("ID", aftInteger);
        table.AddField("Name", aftString, 20);
        table.AddField("Wide", aftWideString, 10);
        table.AddField("Data", aftBlob);
        Open();
    }
    std::vector<uint8_t> Row(int32_t id, const char* name, const std::u16string& wide,
                             const char* blob) {
        auto buffer = Buffer();
        SetInt(buffer, 0, id);
        if (name)
            Set(buffer, 1, name, std::strlen(name) + 1);
        if (!wide.empty())
            Set(buffer, 2, wide.c_str(), 2 * (wide.size() + 1));
        if (blob)
            SetBlob(buffer, 3, blob);
        return buffer;
    }
    // The stored row as the file holds it (after a commit).
    std::vector<uint8_t> StoredRow(const TQLMRecordID& id) {
        std::vector<uint8_t> page = table.FilePage(id.PageNo);
        const int32_t size = manager->DiskRecordSize();
        const int32_t offset = 40 + (manager->RecordsPerPage() + 7) / 8 + id.PageItemNo * size;
        return std::vector<uint8_t>(page.begin() + offset, page.begin() + offset + size);
    }
    TQLMRecordID Reference(const std::vector<uint8_t>& row, int32_t field) {
        return GetBlobSlotReference(row.data() + table.Fields.GetFieldDef(field)->StoredOffset);
    }
    TQLMItemHeader Header(const TQLMRecordID& reference) {
        int64_t size = 0;
        TQLMMemoryBlock data;
        TQLMItemHeader header;
        manager->ReadItem(kSession, reference, size, data, header);
        return header;
    }
};

// Rows 0 .. count-1 holding the strings "name <i>", committed. A row
// replaced is deleted and inserted again with a longer string.
struct TNamedRows {
    TItemRows rows;
    std::vector<TQLMRecordID> ids;
    std::vector<std::string> names;

    explicit TNamedRows(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            names.push_back("name " + std::to_string(i));
            auto row = rows.Row(i, names.back().c_str(), u"", nullptr);
            ids.push_back(rows.Insert(row));
        }
        rows.Commit();
    }
    void Replace(size_t i) {
        rows.manager->DeleteRecord(ids[i], kSession);
        names[i] = "a longer name " + std::to_string(i);
        auto row = rows.Row(static_cast<int32_t>(i), names[i].c_str(), u"", nullptr);
        ids[i] = rows.Insert(row);
    }
};

TEST(TQLMDiskRecordManager, StringsAndBlobsLiveInItems) {
    TItemRows rows;
    ASSERT_EQ(rows.table.Fields.GetFieldDef(1)->DataType, bftString);
    ASSERT_EQ(rows.table.Fields.GetFieldDef(2)->DataType, bftWideString);
    ASSERT_EQ(rows.table.Fields.GetFieldDef(3)->DataType, bftBlob);
    ASSERT_EQ(rows.manager->DiskRecordSize(), 1 + 4 + 3 * 6);

    auto first = rows.Row(1, "abc", u"xyz", "hello");
    const TQLMRecordID id = rows.Insert(first);
    // The new BLOB value was stored and freed; the slot now refers to it.
    const uint8_t* slot = first.data() + rows.table.Fields.GetFieldDef(3)->BufferOffset;
    ASSERT_TRUE(BlobSlotHoldsReference(slot));
    const TQLMRecordID blob = GetBlobSlotReference(slot);
    EXPECT_EQ(rows.BlobData(blob), "hello");
    auto noName = rows.Row(2, nullptr, u"", nullptr);
    const TQLMRecordID id2 = rows.Insert(noName);
    rows.Commit();

    const std::vector<uint8_t> stored = rows.StoredRow(id);
    EXPECT_EQ(rows.Reference(stored, 3), blob);
    const TQLMItemHeader name = rows.Header(rows.Reference(stored, 1));
    EXPECT_EQ(int32_t{name.Tag}, -1);
    EXPECT_EQ(int64_t{name.FullLength}, 4);
    EXPECT_EQ(int64_t{name.StoredSize}, 4);
    EXPECT_EQ(int64_t{rows.Header(rows.Reference(stored, 2)).FullLength}, 8);
    const TQLMItemHeader data = rows.Header(blob);
    EXPECT_EQ(int32_t{data.Tag}, 1);
    EXPECT_EQ(int64_t{data.FullLength}, 5);
    EXPECT_EQ(int64_t{data.StoredSize}, 5);
    // Strings and BLOBs never share an item page.
    EXPECT_NE(rows.Reference(stored, 1).PageNo, blob.PageNo);
    // A null column has no item and zeros in its place.
    const std::vector<uint8_t> nulls = rows.StoredRow(id2);
    EXPECT_EQ(nulls[0] & 0x0F, 0x0E);
    EXPECT_EQ(std::vector<uint8_t>(nulls.begin() + 5, nulls.end()), std::vector<uint8_t>(18, 0));

    std::vector<uint8_t> read;
    ASSERT_EQ(rows.Read(id, read), nrFound);
    EXPECT_EQ(rows.Text(read, 1), "abc");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                  read.data() + rows.table.Fields.GetFieldDef(2)->BufferOffset)),
              u"xyz");
    EXPECT_EQ(GetBlobSlotReference(read.data() + rows.table.Fields.GetFieldDef(3)->BufferOffset),
              blob);
    EXPECT_TRUE(
        BlobSlotHoldsReference(read.data() + rows.table.Fields.GetFieldDef(3)->BufferOffset));

    // An untouched BLOB keeps its item through an update; the string's
    // item is replaced.
    rows.Set(read, 1, "abcdef", 7);
    rows.manager->UpdateRecord(read.data(), id, kSession);
    rows.Commit();
    std::vector<uint8_t> updated = rows.StoredRow(id);
    EXPECT_EQ(rows.Reference(updated, 3), blob);
    EXPECT_EQ(rows.BlobData(blob), "hello");
    EXPECT_EQ(int64_t{rows.Header(rows.Reference(updated, 1)).FullLength}, 7);

    // Strings the update leaves as they were stay in their items: the item
    // page is not written again.
    const TQLMRecordID nameItem = rows.Reference(updated, 1);
    const std::vector<uint8_t> itemPage = rows.table.FilePage(nameItem.PageNo);
    rows.SetInt(read, 0, 7);
    rows.manager->UpdateRecord(read.data(), id, kSession);
    rows.Commit();
    EXPECT_EQ(rows.table.FilePage(nameItem.PageNo), itemPage);
    EXPECT_EQ(rows.Reference(rows.StoredRow(id), 1), nameItem);
    ASSERT_EQ(rows.Read(id, read), nrFound);
    EXPECT_EQ(rows.Text(read, 1), "abcdef");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                  read.data() + rows.table.Fields.GetFieldDef(2)->BufferOffset)),
              u"xyz");
    // A string of the same length but other characters is written anew.
    rows.Set(read, 1, "abcdeX", 7);
    rows.manager->UpdateRecord(read.data(), id, kSession);
    rows.Commit();
    ASSERT_EQ(rows.Read(id, read), nrFound);
    EXPECT_EQ(rows.Text(read, 1), "abcdeX");

    // A new value replaces the item, and so does null.
    rows.SetBlob(read, 3, "world");
    rows.manager->UpdateRecord(read.data(), id, kSession);
    rows.Commit();
    const TQLMRecordID world = rows.Reference(rows.StoredRow(id), 3);
    EXPECT_EQ(rows.BlobData(world), "world");
    EXPECT_EQ(rows.manager->PageMaps().GetPageValue(kSession, blob.PageNo), 0xFFFF);
    SetNullBit(read.data(), 3, true);
    rows.manager->UpdateRecord(read.data(), id, kSession);
    rows.Commit();
    EXPECT_EQ(rows.manager->PageMaps().GetPageValue(kSession, world.PageNo), 0xFFFF);

    // Deleting the rows leaves no page of the table but its map page.
    rows.manager->DeleteRecord(id, kSession);
    rows.manager->DeleteRecord(id2, kSession);
    rows.Commit();
    TQLMTablePageMapsManager& maps = rows.manager->PageMaps();
    for (int32_t p = 0; p < maps.MapFile().CoveredPageCount(); ++p)
        EXPECT_EQ(maps.GetPageValue(kSession, p), 0xFFFF) << p;
}

TEST(TQLMDiskRecordManager, ItemPagesPackItemsAndReuseNumbers) {
    TItemRows rows;
    std::vector<TQLMRecordID> ids;
    std::vector<TQLMRecordID> blobs;
    for (int32_t i = 0; i < 3; ++i) {
        auto row = rows.Row(i, nullptr, u"", std::string(50, static_cast<char>('a' + i)).c_str());
        ids.push_back(rows.Insert(row));
        blobs.push_back(
            GetBlobSlotReference(row.data() + rows.table.Fields.GetFieldDef(3)->BufferOffset));
    }
    ASSERT_EQ(blobs[2], (TQLMRecordID{blobs[0].PageNo, 2}));
    rows.manager->DeleteRecord(ids[1], kSession);
    auto row = rows.Row(3, nullptr, u"", std::string(60, 'd').c_str());
    rows.Insert(row);
    const TQLMRecordID reused =
        GetBlobSlotReference(row.data() + rows.table.Fields.GetFieldDef(3)->BufferOffset);
    EXPECT_EQ(reused, (TQLMRecordID{blobs[0].PageNo, 1}));
    rows.Commit();

    // Items 0, 2, 1 packed in that order, the map ending at the count.
    const std::vector<uint8_t> page = rows.table.FilePage(reused.PageNo);
    const uint8_t* data = page.data() + 40;
    EXPECT_EQ(GetLE<int16_t>(page.data() + 8), PageTypeIDTableDataSmall);
    EXPECT_EQ(GetLE<uint16_t>(data + 470), 3);
    const uint16_t map[] = {0, 70, 2, 70, 1, 80};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GetLE<uint16_t>(data + 458 + 2 * i), map[i]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + 140 + 20), 60),
              std::string(60, 'd'));
    EXPECT_EQ(rows.manager->PageMaps().GetPageEntry(kSession, reused.PageNo).Value,
              472 - 2 - 12 - 220);
    EXPECT_EQ(rows.BlobData(blobs[2]), std::string(50, 'c'));
}

// Strings read one after another from one item page come out right while
// that page changes between the reads: items removed and their numbers given
// to longer strings that are packed elsewhere on the page.
TEST(TQLMDiskRecordManager, StringsReadAgainAfterTheirItemPageChanged) {
    TNamedRows named(6);
    TItemRows& rows = named.rows;
    const std::vector<TQLMRecordID>& ids = named.ids;
    const std::vector<std::string>& names = named.names;
    auto expectNames = [&](const char* when) {
        for (size_t i = 0; i < ids.size(); ++i) {
            std::vector<uint8_t> read;
            ASSERT_EQ(rows.Read(ids[i], read), nrFound) << when;
            EXPECT_EQ(rows.Text(read, 1), names[i]) << when << " " << i;
        }
    };
    expectNames("as inserted");
    for (const size_t changed : {size_t{1}, size_t{4}}) {
        named.Replace(changed);
        expectNames("changed, not committed");
        rows.Commit();
        expectNames("committed");
    }
}

// Values read one after another from one item page, as a walk reads a
// column's values row by row, come out right while that page changes
// between the reads: an item removed and its number given to another value.
TEST(TQLMDiskRecordManager, ValuesReadAgainAfterTheirItemPageChanged) {
    TItemRows rows;
    std::vector<TQLMRecordID> ids;
    std::vector<TQLMRecordID> values;
    std::vector<std::string> texts;
    auto valueOf = [&](const std::vector<uint8_t>& row) {
        return GetBlobSlotReference(row.data() + rows.table.Fields.GetFieldDef(3)->BufferOffset);
    };
    for (int32_t i = 0; i < 3; ++i) {
        texts.push_back(std::string(40, static_cast<char>('a' + i)));
        auto row = rows.Row(i, nullptr, u"", texts.back().c_str());
        ids.push_back(rows.Insert(row));
        values.push_back(valueOf(row));
    }
    rows.Commit();
    auto expectValues = [&](const char* when) {
        for (int32_t round = 0; round < 2; ++round)
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(rows.BlobData(values[i], true), texts[i]) << when << " " << i;
    };
    expectValues("as inserted");
    rows.manager->DeleteRecord(ids[1], kSession);
    texts[1] = std::string(45, 'd');
    auto row = rows.Row(3, nullptr, u"", texts[1].c_str());
    rows.Insert(row);
    ASSERT_EQ(valueOf(row), values[1]) << "the number given again";
    expectValues("changed, not committed");
    rows.Commit();
    expectValues("committed");
}

TEST(TQLMDiskRecordManager, LargeItemsTakePageChains) {
    // 472 data bytes: items below 466 bytes share pages, others are chains.
    struct {
        int32_t size;
        int16_t type;
        int32_t pages;
    } cases[] = {{445, PageTypeIDTableDataSmall, 1},
                 {446, PageTypeIDTableDataLarge, 1},
                 {1000, PageTypeIDTableDataLarge, 3}};
    TItemRows rows;
    for (const auto& c : cases) {
        std::string value(static_cast<size_t>(c.size), 'x');
        for (size_t i = 0; i < value.size(); ++i)
            value[i] = static_cast<char>('a' + i % 26);
        auto row = rows.Row(c.size, nullptr, u"", value.c_str());
        const TQLMRecordID id = rows.Insert(row);
        rows.Commit();
        const TQLMRecordID blob = rows.Reference(rows.StoredRow(id), 3);
        EXPECT_EQ(rows.BlobData(blob), value) << c.size;
        int32_t pages = 0;
        for (int32_t p = blob.PageNo; p != -1; ++pages) {
            const std::vector<uint8_t> page = rows.table.FilePage(p);
            EXPECT_EQ(GetLE<int16_t>(page.data() + 8), c.type) << c.size;
            EXPECT_EQ(GetLE<int32_t>(page.data() + 22), TQLMTestDiskTable::kTableID);
            p = c.type == PageTypeIDTableDataLarge ? GetLE<int32_t>(page.data() + 10) : -1;
        }
        EXPECT_EQ(pages, c.pages) << c.size;
        rows.manager->DeleteRecord(id, kSession);
        rows.Commit();
        EXPECT_EQ(rows.manager->PageMaps().GetPageValue(kSession, blob.PageNo), 0xFFFF);
    }
}

TEST(TQLMDiskRecordManager, CompressedStrings) {
    TRows rows;
    rows.table.AddField("ID", aftInteger);
    TQLMFieldDef& text = rows.table.AddField("Text", aftString, 300);
    text.BLOBCompressionAlgorithm = 1;
    text.BLOBCompressionMode = 6;
    rows.Open();
    const std::string value(280, 'q');
    auto buffer = rows.Buffer();
    rows.Set(buffer, 1, value.c_str(), value.size() + 1);
    const TQLMRecordID id = rows.Insert(buffer);
    rows.Commit();
    std::vector<uint8_t> read;
    ASSERT_EQ(rows.Read(id, read), nrFound);
    EXPECT_EQ(rows.Text(read, 1), value);
}

// Changes bytes of a page in the session's view only (a rollback heals it).
void Damage(TQLMTestDiskTable& table, int32_t pageNo, int32_t offset,
            const std::vector<uint8_t>& bytes) {
    TQLMPage* page = table.Pages.GetPage(kSession, pageNo);
    std::memcpy(page->GetBuffer() + offset, bytes.data(), bytes.size());
    page->Dirty = true;
    table.Pages.ReleasePage(page);
}

std::vector<uint8_t> LE(int32_t value) {
    std::vector<uint8_t> bytes(4);
    PutLE<int32_t>(bytes.data(), value);
    return bytes;
}

TEST(TQLMDiskRecordManager, DamagedPagesGiveEngineErrors) {
    TItemRows rows;
    auto row = rows.Row(1, "name", u"", std::string(1000, 'b').c_str());
    const TQLMRecordID id = rows.Insert(row);
    rows.Commit();
    const std::vector<uint8_t> stored = rows.StoredRow(id);
    const TQLMRecordID name = rows.Reference(stored, 1);
    const TQLMRecordID blob = rows.Reference(stored, 3);
    std::vector<uint8_t> read;

    // An item count that the page cannot hold; repair reading makes the
    // string null instead.
    Damage(rows.table, name.PageNo, 40 + 470, {0xFF, 0x3F});
    EXPECT_EQ(CodeOf([&] { rows.Header(name); }), 10521);
    EXPECT_EQ(CodeOf([&] { rows.Read(id, read); }), 10519);
    rows.manager->RepairRead = true;
    ASSERT_EQ(rows.Read(id, read), nrFound);
    EXPECT_TRUE(IsNullBitSet(read.data(), 1));
    EXPECT_EQ(rows.Int(read, 0), 1);
    rows.manager->RepairRead = false;
    rows.table.Pages.RollbackSessionPages(kSession);

    // Damage to a string item shows when the row is read (10519 then);
    // damage to a BLOB when the BLOB is.
    struct {
        const char* what;
        int32_t pageNo;
        int32_t offset;
        std::vector<uint8_t> bytes;
        int32_t code;
    } cases[] = {
        {"a string longer than its column", name.PageNo, 40 + 4, LE(300), 10519},
        {"an item of the wrong size", name.PageNo, 40 + 12, LE(6), 10519},
        {"an item on a record page", name.PageNo, 8, {12, 0}, 10519},
        {"a huge BLOB", blob.PageNo, 40 + 12, LE(INT32_MAX), 10538},
        {"a BLOB chain cut short", blob.PageNo, 10, LE(-1), 10538},
        {"a BLOB chain into a record page", blob.PageNo, 10, LE(id.PageNo), 10536},
    };
    for (const auto& c : cases) {
        Damage(rows.table, c.pageNo, c.offset, c.bytes);
        EXPECT_EQ(CodeOf([&] {
                      rows.Read(id, read);
                      rows.BlobData(blob);
                  }),
                  c.code)
            << c.what;
        rows.table.Pages.RollbackSessionPages(kSession);
    }
}

// The BLOB and MEMO values a reader asks for come with the row's read, as
// stored, where a small item page holds them; a value on a chain of pages,
// a compressed one for a plain read, one of a column without blocks, a
// WIDEMEMO and a null one are left to the reader's own read.
TEST(TQLMDiskRecordManager, TheBlobValuesAReaderAsksForComeWithTheRowsRead) {
    SKIP_WITHOUT_SHORTCUTS();
    TRows rows;
    rows.table.AddField("ID", aftInteger);
    rows.table.AddField("Data", aftBlob);
    rows.table.AddField("Note", aftMemo);
    rows.table.AddField("Packed", aftMemo).BLOBCompressionAlgorithm = 1;
    rows.table.AddField("Unblocked", aftBlob).BLOBBlockSize = 0;
    rows.table.AddField("Wide", aftWideMemo);
    rows.Open();
    auto row = [&](int32_t id, const std::string& data, const char* note) {
        auto buffer = rows.Buffer();
        rows.SetInt(buffer, 0, id);
        rows.SetBlob(buffer, 1, data);
        if (note != nullptr)
            rows.SetBlob(buffer, 2, note);
        for (int32_t field = 3; field <= 5; ++field)
            rows.SetBlob(buffer, field, "other");
        return rows.Insert(buffer);
    };
    const TQLMRecordID small = row(1, "some data", "a note");
    const TQLMRecordID large = row(2, std::string(600, 'L'), nullptr);
    rows.Commit();

    TQLMRowBlobs blobs;
    rows.rowBlobs = &blobs;
    std::vector<uint8_t> read;
    ASSERT_EQ(rows.Read(small, read), nrFound);
    for (int32_t field = 1; field <= 5; ++field)
        blobs.Ask(field, read.data());
    auto served = [&](int32_t field, bool plain) -> std::optional<std::string> {
        const TQLMRowBlobs::TValue* value = blobs.Served(field, read.data(), plain);
        if (value == nullptr)
            return std::nullopt;
        EXPECT_EQ(value->Tag, 1);
        EXPECT_EQ(value->FullLength, static_cast<int64_t>(value->Bytes().size()));
        return std::string(value->Bytes());
    };
    ASSERT_EQ(rows.Read(small, read), nrFound);
    EXPECT_EQ(served(1, true), "some data");
    EXPECT_EQ(served(2, true), "a note");
    EXPECT_EQ(served(3, true), std::nullopt);
    EXPECT_EQ(served(3, false), "other");
    EXPECT_EQ(served(4, false), std::nullopt);
    EXPECT_EQ(served(5, false), std::nullopt);
    ASSERT_EQ(rows.Read(large, read), nrFound);
    EXPECT_EQ(served(1, true), std::nullopt);
    EXPECT_EQ(served(2, true), std::nullopt);
    EXPECT_EQ(served(3, false), "other");
}

// Damage to a BLOB value that its row's read reads shows when the value is
// read, as it does where the row's read leaves the value alone: the row is
// read.
TEST(TQLMDiskRecordManager, DamageToABlobReadWithItsRowShowsWhenTheBlobIsRead) {
    SKIP_WITHOUT_SHORTCUTS();
    TItemRows rows;
    auto row = rows.Row(1, nullptr, u"", "small value");
    const TQLMRecordID id = rows.Insert(row);
    rows.Commit();
    const TQLMRecordID blob = rows.Reference(rows.StoredRow(id), 3);
    TQLMRowBlobs blobs;
    rows.rowBlobs = &blobs;
    std::vector<uint8_t> read;
    ASSERT_EQ(rows.Read(id, read), nrFound);
    blobs.Ask(3, read.data());
    ASSERT_EQ(rows.Read(id, read), nrFound);
    ASSERT_NE(blobs.Served(3, read.data(), true), nullptr);

    struct {
        const char* what;
        int32_t offset;
        std::vector<uint8_t> bytes;
        int32_t code;
    } cases[] = {
        {"an item of the wrong size", 40 + 12, LE(6), 10538},
        {"an item count the page cannot hold", 40 + 470, {0xFF, 0x3F}, 10521},
        {"the item's number missing", 40 + 466, {0x10, 0x00}, 10549},
        {"an item on a record page", 8, {12, 0}, 10536},
    };
    for (const auto& c : cases) {
        Damage(rows.table, blob.PageNo, c.offset, c.bytes);
        blobs.Ask(3, read.data());
        ASSERT_EQ(rows.Read(id, read), nrFound) << c.what;
        EXPECT_EQ(rows.Int(read, 0), 1) << c.what;
        EXPECT_EQ(blobs.Served(3, read.data(), true), nullptr) << c.what;
        EXPECT_EQ(CodeOf([&] { rows.BlobData(blob); }), c.code) << c.what;
        rows.table.Pages.RollbackSessionPages(kSession);
    }
}

// Reads that jump between several item pages, as seeks do, keep finding
// each string while those pages change under them (items removed and their
// numbers given to longer strings, before and after the commit), and a map
// damaged after its places were kept still gives its error.
TEST(TQLMDiskRecordManager, StringsReadByJumpsBetweenItemPagesThatChange) {
    TNamedRows named(40);
    TItemRows& rows = named.rows;
    const std::vector<TQLMRecordID>& ids = named.ids;
    const std::vector<std::string>& names = named.names;
    std::vector<TQLMRecordID> references;
    for (const TQLMRecordID& id : ids)
        references.push_back(rows.Reference(rows.StoredRow(id), 1));
    ASSERT_NE(int32_t{references.front().PageNo}, int32_t{references.back().PageNo});
    // Rows from both ends in turn: every read goes to another item page.
    auto expectNames = [&](const char* when) {
        for (int32_t round = 0; round < 3; ++round)
            for (size_t k = 0; k < ids.size(); ++k) {
                const size_t i = k % 2 == 0 ? k / 2 : ids.size() - 1 - k / 2;
                std::vector<uint8_t> read;
                ASSERT_EQ(rows.Read(ids[i], read), nrFound) << when << " " << i;
                EXPECT_EQ(rows.Text(read, 1), names[i]) << when << " " << i;
            }
    };
    expectNames("as inserted");
    for (const size_t changed : {size_t{1}, size_t{38}}) {
        named.Replace(changed);
        expectNames("changed, not committed");
        rows.Commit();
        expectNames("committed");
    }

    // Sizes that no longer fit the page on a page whose places are kept.
    const TQLMRecordID name = references[0];
    Damage(rows.table, name.PageNo, 40 + 470 - 2, {0xFF, 0xFF});
    EXPECT_EQ(CodeOf([&] { rows.Header(name); }), 10521);
    rows.table.Pages.RollbackSessionPages(kSession);
    expectNames("healed");
}

// A row's delete checks the whole map of its string's item page, also the
// entries behind the string's own, and finds the string by its number.
TEST(TQLMDiskRecordManager, ADeleteRefusesADamagedItemMap) {
    struct {
        const char* what;
        bool itemNo; // the target's number, else the size of an entry behind it
        uint16_t value;
        int32_t code;
    } cases[] = {
        {"sizes beyond the map, behind the string's entry", false, 0x1F0, 10521},
        {"the string's number missing", true, 0x3FF0, 10546},
    };
    constexpr int32_t kNames = 9;
    for (const auto& c : cases) {
        TItemRows rows;
        std::vector<TQLMRecordID> ids;
        std::vector<TQLMRecordID> names;
        for (int32_t i = 0; i < kNames; ++i) {
            const std::string name = "name" + std::to_string(i);
            auto row = rows.Row(i, name.c_str(), u"", nullptr);
            ids.push_back(rows.Insert(row));
        }
        rows.Commit();
        for (const TQLMRecordID& id : ids) {
            names.push_back(rows.Reference(rows.StoredRow(id), 1));
            ASSERT_EQ(int32_t{names.back().PageNo}, int32_t{names[0].PageNo});
        }
        const std::vector<uint8_t> page = rows.table.FilePage(names[0].PageNo);
        constexpr int32_t kCount = 40 + 470;
        ASSERT_EQ(GetLE<uint16_t>(&page[kCount]), kNames);
        const int32_t mapStart = kCount - 4 * kNames;
        // The row whose string has the map's first entry.
        const auto target = std::find_if(names.begin(), names.end(), [&](const TQLMRecordID& n) {
            return n.PageItemNo == GetLE<uint16_t>(&page[mapStart]);
        });
        ASSERT_NE(target, names.end()) << c.what;
        std::vector<uint8_t> bytes(2);
        PutLE<uint16_t>(bytes.data(), c.value);
        Damage(rows.table, names[0].PageNo, c.itemNo ? mapStart : mapStart + 4 * 5 + 2, bytes);
        const TQLMRecordID row = ids[static_cast<size_t>(target - names.begin())];
        EXPECT_EQ(CodeOf([&] { rows.manager->DeleteRecord(row, kSession); }), c.code) << c.what;
    }
}

// A delete that loads the texts a read of the row's keys left out puts them
// into the buffer as a read of the whole row does, and fails as that read
// does on a damaged item, with the row and its items still there.
TEST(TQLMDiskRecordManager, ADeleteLoadsTheTextsTheKeysReadLeftOutAsAReadWould) {
    TItemRows rows;
    const std::vector<uint8_t> load = {0, 1, 1, 0};
    auto first = rows.Row(1, "name", u"wide", "blob");
    const TQLMRecordID id = rows.Insert(first);
    auto second = rows.Row(2, "other", u"", nullptr);
    const TQLMRecordID id2 = rows.Insert(second);
    rows.Commit();
    const TQLMRecordID name = rows.Reference(rows.StoredRow(id), 1);
    // A row read whole, and as the read of the keys leaves it: the texts
    // null, their slots as the buffer held them.
    const auto leftOut = [&](const TQLMRecordID& row) {
        std::vector<uint8_t> buffer;
        EXPECT_EQ(rows.Read(row, buffer), nrFound);
        const std::vector<uint8_t> whole = buffer;
        for (int32_t field : {1, 2}) {
            if (IsNullBitSet(buffer.data(), field))
                continue;
            SetNullBit(buffer.data(), field, true);
            buffer[static_cast<size_t>(rows.table.Fields.GetFieldDef(field)->BufferOffset)] = '?';
        }
        return std::pair{whole, buffer};
    };

    for (const int32_t offset : {40 + 4, 40 + 12}) {
        std::vector<uint8_t> buffer = leftOut(id).second;
        Damage(rows.table, name.PageNo, offset, LE(300));
        EXPECT_EQ(
            CodeOf([&] { rows.manager->DeleteRecordLoading(id, kSession, buffer.data(), load); }),
            10519)
            << offset;
        EXPECT_TRUE(rows.manager->RecordExists(id, kSession));
        rows.table.Pages.RollbackSessionPages(kSession);
    }

    for (const TQLMRecordID& row : {id, id2}) {
        auto [whole, buffer] = leftOut(row);
        EXPECT_TRUE(rows.manager->DeleteRecordLoading(row, kSession, buffer.data(), load));
        EXPECT_EQ(buffer, whole);
    }
    rows.Commit();
    EXPECT_EQ(rows.manager->GetRecordCount(), 0);
    EXPECT_EQ(rows.manager->PageMaps().GetPageValue(kSession, name.PageNo), 0xFFFF);

    // A text long enough for an item of its own pages.
    TRows large;
    large.table.AddField("ID", aftInteger);
    large.table.AddField("Long", aftString, 2000);
    large.Open();
    const std::string text(1500, 'L');
    auto row = large.Buffer();
    large.SetInt(row, 0, 1);
    large.Set(row, 1, text.c_str(), text.size() + 1);
    const TQLMRecordID longID = large.Insert(row);
    large.Commit();
    std::vector<uint8_t> whole;
    ASSERT_EQ(large.Read(longID, whole), nrFound);
    ASSERT_EQ(large.Text(whole, 1), text);
    std::vector<uint8_t> buffer = whole;
    SetNullBit(buffer.data(), 1, true);
    buffer[static_cast<size_t>(large.table.Fields.GetFieldDef(1)->BufferOffset)] = '?';
    EXPECT_TRUE(large.manager->DeleteRecordLoading(longID, kSession, buffer.data(), {0, 1}));
    EXPECT_EQ(buffer, whole);
}

// An update takes the row's stored bytes as they are now: a change of the
// row's page since it was read (here its text made to refer to the other
// row's item) is seen, and the item it refers to now is the one given up.
// With `reads` above 2 the last read comes out of the kept copy of the
// row's page.
void ExpectUpdateSeesTheRowAsStoredNow(int reads) {
    TItemRows rows;
    auto first = rows.Row(1, "first", u"", nullptr);
    const TQLMRecordID id = rows.Insert(first);
    auto second = rows.Row(2, "second", u"", nullptr);
    const TQLMRecordID id2 = rows.Insert(second);
    rows.Commit();
    std::vector<uint8_t> read;
    for (int i = 0; i < reads; ++i)
        ASSERT_EQ(rows.Read(id, read), nrFound);
    const int32_t size = rows.manager->DiskRecordSize();
    const int32_t at = 40 + (rows.manager->RecordsPerPage() + 7) / 8;
    const int32_t nameAt = rows.table.Fields.GetFieldDef(1)->StoredOffset;
    const std::vector<uint8_t> stored = rows.StoredRow(id2);
    Damage(rows.table, id.PageNo, at + id.PageItemNo * size + nameAt,
           std::vector<uint8_t>(stored.begin() + nameAt, stored.begin() + nameAt + 6));
    rows.SetInt(read, 0, 10);
    EXPECT_TRUE(rows.manager->UpdateRecord(read.data(), id, kSession));
    std::vector<uint8_t> again;
    ASSERT_EQ(rows.Read(id, again), nrFound);
    EXPECT_EQ(rows.Text(again, 1), "first");
    EXPECT_EQ(rows.Int(again, 0), 10);
    // The other row's text is gone (its item number may serve the new text).
    const auto textOf = [&](const TQLMRecordID& row) {
        try {
            std::vector<uint8_t> buffer;
            rows.Read(row, buffer);
            return rows.Text(buffer, 1);
        } catch (const EQLMException&) {
            return std::string("<gone>");
        }
    };
    EXPECT_NE(textOf(id2), "second");
}

TEST(TQLMDiskRecordManager, AnUpdateSeesTheRowAsStoredNowNotAsItWasRead) {
    for (const int reads : {1, 3}) {
        SCOPED_TRACE(reads);
        ExpectUpdateSeesTheRowAsStoredNow(reads);
    }
}

// The current row read again right after its read (its strings' item page
// given back as only read) takes the stored bytes that read left: a change
// of the row's page that no release counts is not seen then, one that a
// release counts is. With the shortcut off every read goes to the page.
TEST(TQLMDiskRecordManager, ARowReadAgainRightAfterItsReadIsTheRowAsStoredNow) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const QLMShortcuts::TScope shortcuts(on);
        TItemRows rows;
        auto row = rows.Row(1, "first", u"", nullptr);
        const TQLMRecordID id = rows.Insert(row);
        rows.Commit();
        const int32_t at = 40 + (rows.manager->RecordsPerPage() + 7) / 8 +
                           id.PageItemNo * rows.manager->DiskRecordSize() +
                           rows.table.Fields.GetFieldDef(0)->StoredOffset;
        const auto change = [&](int32_t value, bool counted) {
            TQLMPage* page = rows.table.Pages.GetPage(kSession, id.PageNo);
            PutLE<int32_t>(page->GetBuffer() + at, value);
            page->Dirty = true;
            if (counted)
                rows.table.Pages.ReleasePage(page);
            else
                rows.table.Pages.ReleaseReadPage(page);
        };
        std::vector<uint8_t> read;
        ASSERT_EQ(rows.Read(id, read), nrFound);
        change(2, false);
        ASSERT_EQ(rows.Read(id, read), nrFound);
        EXPECT_EQ(rows.Int(read, 0), on ? 1 : 2);
        EXPECT_EQ(rows.Text(read, 1), "first");
        change(3, true);
        ASSERT_EQ(rows.Read(id, read), nrFound);
        EXPECT_EQ(rows.Int(read, 0), 3);
        EXPECT_EQ(rows.Text(read, 1), "first");
        rows.table.Pages.RollbackSessionPages(kSession);
    }
}

TEST(TQLMDiskRecordManager, DamagedRecordChainsAreNotFollowedForever) {
    TRows rows;
    rows.table.AddField("Data", aftBytes, 999);
    TQLMDiskRecordManager& manager = rows.Open();
    auto buffer = rows.Buffer();
    SetNullBit(buffer.data(), 0, false);
    const TQLMRecordID id = rows.Insert(buffer);
    rows.Commit();
    // Three pages; the last one links back to the first.
    const int32_t second = GetLE<int32_t>(rows.table.FilePage(id.PageNo).data() + 10);
    const int32_t third = GetLE<int32_t>(rows.table.FilePage(second).data() + 10);
    Damage(rows.table, third, 10, LE(id.PageNo));
    std::vector<uint8_t> read;
    EXPECT_EQ(CodeOf([&] { rows.Read(id, read); }), 10518);
    EXPECT_EQ(CodeOf([&] { manager.UpdateRecord(buffer.data(), id, kSession); }), 0);
    EXPECT_EQ(CodeOf([&] { manager.DeleteRecord(id, kSession); }), 10542);
}

// Random damage to the table's pages: every read and write either works or
// raises an engine error; nothing reads or writes outside its buffers.
TEST(TQLMDiskRecordManager, RandomDamageNeverEscapesAsAnotherFailure) {
    TItemRows rows;
    rows.table.Exclusive = false;
    rows.Open();
    for (int32_t i = 0; i < 30; ++i) {
        const std::string name = "name " + std::to_string(i);
        auto row = rows.Row(i, name.c_str(), u"wide",
                            std::string(static_cast<size_t>(i * 37 % 700), 'z').c_str());
        rows.Insert(row);
    }
    rows.Commit();
    const int32_t pageCount = rows.table.Pages.GetPageCount();
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    int engineErrors = 0;
    for (int round = 0; round < 300; ++round) {
        for (int hit = 0; hit < 3; ++hit) {
            const auto pageNo =
                static_cast<int32_t>(4 + next(static_cast<uint32_t>(pageCount - 4)));
            Damage(rows.table, pageNo, static_cast<int32_t>(next(512)),
                   {static_cast<uint8_t>(next(256))});
        }
        try {
            rows.manager->LoadPageMap(kSession);
            TQLMNavigationRequest request;
            request.SessionID = kSession;
            request.Mode = nmNext;
            request.FromStart = 1;
            std::vector<uint8_t> buffer = rows.Buffer();
            request.RecordBuffer = buffer.data();
            std::vector<TQLMRecordID> ids;
            for (int step = 0; step < 100; ++step) {
                rows.manager->Navigate(request);
                if (request.Result != nrFound)
                    break;
                ids.push_back(request.RecordID);
                const uint8_t* slot =
                    buffer.data() + rows.table.Fields.GetFieldDef(3)->BufferOffset;
                if (!IsNullBitSet(buffer.data(), 3))
                    rows.BlobData(GetBlobSlotReference(slot));
            }
            rows.manager->GetRecordNumber(ids.at(ids.size() / 2), kSession);
            rows.manager->UpdateRecord(buffer.data(), ids.back(), kSession);
            rows.manager->DeleteRecord(ids.front(), kSession);
            auto row = rows.Row(99, "new", u"", "blob");
            rows.Insert(row);
        } catch (const EQLMException&) {
            ++engineErrors;
        } catch (const std::out_of_range&) {
            // no record left to work on
        }
        rows.table.Pages.RollbackSessionPages(kSession);
    }
    EXPECT_GT(engineErrors, 0);
}

// Rows once committed survive later commits that fail part way: new rows
// never move or overwrite stored ones.
TEST(TQLMDiskRecordManager, FailedCommitsKeepCommittedRows) {
    bool completed = false;
    for (int64_t failAfter = 0; !completed; failAfter += 2) {
        TQLMFaultyFileSystem faulty;
        TItemRows rows(&faulty);
        std::vector<TQLMRecordID> ids;
        auto row = [](int32_t i) {
            return std::make_tuple(i, "name " + std::to_string(i),
                                   std::string(static_cast<size_t>(i * 23 % 500), 'k'));
        };
        for (int32_t i = 0; i < 20; ++i) {
            auto [id, name, blob] = row(i);
            auto buffer = rows.Row(id, name.c_str(), u"w", blob.c_str());
            ids.push_back(rows.Insert(buffer));
        }
        rows.Commit();

        faulty.FailAfter(faulty.Writes() + failAfter);
        try {
            for (int32_t i = 20; i < 40; ++i) {
                auto [id, name, blob] = row(i);
                auto buffer = rows.Row(id, name.c_str(), u"w", blob.c_str());
                rows.Insert(buffer);
            }
            rows.Commit();
            completed = true;
        } catch (const EQLMException&) {
        }
        rows.manager.reset();
        rows.table.Pages.RollbackSessionPages(kSession);
        rows.table.Pages.CloseFile();

        TRows reopened(rows);
        EXPECT_GE(reopened.manager->GetRecordCount(), 20) << failAfter;
        for (int32_t i = 0; i < 20; ++i) {
            auto [id, name, blob] = row(i);
            std::vector<uint8_t> read;
            ASSERT_EQ(reopened.Read(ids[i], read), nrFound) << failAfter;
            EXPECT_EQ(reopened.Int(read, 0), id);
            EXPECT_EQ(reopened.Text(read, 1), name);
            if (!blob.empty()) {
                EXPECT_EQ(reopened.BlobData(GetBlobSlotReference(
                              read.data() + reopened.table.Fields.GetFieldDef(3)->BufferOffset)),
                          blob);
            }
        }
        if (completed) {
            EXPECT_EQ(reopened.Walk(true).size(), 40u);
        }
    }
}

} // namespace
