/*
 * Measures the disk record manager directly, without the table layer. TBenchTable creates a
 * database file in the temporary folder, creates and commits a map file, defines three fields, and
 * builds a record manager sized from the field layout. Insert fills a zeroed record buffer and
 * inserts it under one session; Commit saves the page map and then commits that session's pages.
 * The benchmarks time batched inserts into tables of different sizes and a full forward walk.
 */
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMTablePFSMapFile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every insert, commit and navigation uses this one session id, so Commit publishes what Insert
// wrote.
constexpr int32_t kSession = 1;

// A table of (ID integer, Name string(40), Value double) in a new database
// file under the temporary folder.
class TBenchTable : public TQLMDiskRecordTable {
public:
    // The process id in the file name keeps runs started at the same time apart.
    TBenchTable()
        : fileName_(std::filesystem::temp_directory_path() /
                    ("rows-bench-" + std::to_string(getpid()) + ".adb")) {
        pages_.CreateFile(fileName_);
        TQLMTablePFSMapFile mapFile(pages_, {});
        // The page number returned here is what the record manager below is built on.
        const int32_t mapFilePageNo = mapFile.CreateFile(1);
        pages_.CommitSessionPages(QLMInternalSessionID);
        Add("ID", aftInteger, 0);
        Add("Name", aftString, 40);
        Add("Value", aftDouble, 0);
        // Offsets must be computed before the last field's BufferOffset and StoredOffset are read.
        fields_.CalcFieldOffsets();
        const TQLMFieldDef& last = *fields_.GetFieldDef(2);
        // The record sizes are where the third field ends: in the record buffer and in stored
        // form.
        rows_ = std::make_unique<TQLMDiskRecordManager>(this, &pages_, mapFilePageNo,
                                                        last.BufferOffset + last.FullSize,
                                                        last.StoredOffset + last.StoredSize);
        // The page map is loaded for the session before any Insert.
        rows_->LoadPageMap(kSession);
    }
    ~TBenchTable() override {
        // The record manager is released first, then the pages are destroyed and the file is
        // removed.
        rows_.reset();
        pages_.Destroy();
        std::remove(fileName_.c_str());
    }

    std::string GetTableName() const override { return "Bench"; }
    int32_t GetTableID() override { return 1; }
    TQLMPageManager* GetPageManager() override { return &pages_; }
    bool NeedsPageReload(int32_t) override { return false; }
    bool IsExclusive() const override { return true; }
    int32_t GetRandomSearchRetryCount() const override { return 10; }
    const TQLMFieldDefs& GetFieldDefs() const override { return fields_; }

    void Insert(int32_t id) {
        // The zeroed buffer leaves Value at 0 and the unused bytes of Name zero.
        std::vector<uint8_t> buffer(static_cast<size_t>(rows_->RecordBufferSize), 0);
        std::memcpy(buffer.data() + fields_.GetFieldDef(0)->BufferOffset, &id, sizeof id);
        const std::string name = "Row number " + std::to_string(id);
        // The copy includes the NUL; "Row number 10000" is 16 characters plus NUL, well within the
        // declared 40.
        std::memcpy(buffer.data() + fields_.GetFieldDef(1)->BufferOffset, name.c_str(),
                    name.size() + 1);
        TQLMRecordID recordID;
        rows_->InsertRecord(buffer.data(), recordID, kSession);
    }
    void Commit() {
        // The order is: page map saved first, then the session's pages committed.
        rows_->SavePageMap(kSession);
        pages_.CommitSessionPages(kSession);
    }
    TQLMDiskRecordManager& Rows() { return *rows_; }

private:
    void Add(const char* name, int type, int32_t size) {
        TQLMFieldDef& field = *fields_.AddFieldDef();
        field.Name = name;
        field.SetDataType(type, size);
    }

    std::string fileName_;
    TQLMDiskPageManager pages_;
    TQLMFieldDefs fields_;
    std::unique_ptr<TQLMDiskRecordManager> rows_;
};

// Inserts in commits of 100 rows into a table that already holds
// state.range(0) rows.
void BM_InsertIntoTableOf(benchmark::State& state) {
    TBenchTable table;
    const auto existing = static_cast<int32_t>(state.range(0));
    for (int32_t i = 0; i < existing; ++i) {
        table.Insert(i);
        // Prefill commits every 1000 rows, so 10000 existing rows make 10 commits before the final
        // one below.
        if (i % 1000 == 999)
            table.Commit();
    }
    table.Commit();
    // IDs continue after the prefill, so each inserted ID is new.
    int32_t id = existing;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            table.Insert(id++);
        table.Commit();
    }
    // Each iteration inserts 100 rows.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_InsertIntoTableOf)->Arg(0)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_WalkTable(benchmark::State& state) {
    TBenchTable table;
    for (int32_t i = 0; i < 10000; ++i)
        table.Insert(i);
    table.Commit();
    std::vector<uint8_t> buffer(static_cast<size_t>(table.Rows().RecordBufferSize));
    for (auto _ : state) {
        // The request is rebuilt each iteration, and FromStart = 1 makes each walk start at the
        // first row.
        TQLMNavigationRequest request;
        request.SessionID = kSession;
        request.Mode = nmNext;
        request.FromStart = 1;
        request.RecordBuffer = buffer.data();
        int64_t rows = 0;
        // Navigate is repeated with nmNext while it reports nrFound, and each found row is
        // delivered into buffer.
        for (table.Rows().Navigate(request); request.Result == nrFound;
             table.Rows().Navigate(request))
            ++rows;
        benchmark::DoNotOptimize(rows);
    }
    // The count of 10000 per walk is the number of rows inserted above.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_WalkTable)->Unit(benchmark::kMillisecond);

} // namespace
