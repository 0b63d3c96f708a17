/*
 * Times inserts into and lookups in a single B-tree index of the storage engine, with no table
 * rows behind it. TBenchTable supplies only what the index manager uses: a field layout, a page
 * manager and object IDs. Fill builds each 64-byte record on demand. TBenchIndex defines one index
 * named IX on a chosen column, takes it from the manager as a TQLMBTreeIndex, and holds a fixed
 * shuffled order of row IDs. Inserts follow that order and then commit the session's pages, and
 * lookups rebuild each record before finding its key position. Integer keys come from the Id
 * column, text keys from Name.
 */
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMKeyPath.h"
#include "dbengine/storage/TQLMMemoryPageManager.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Every insert, commit and lookup here runs under this one session number.
constexpr int32_t kSession = 1;

// A table of (integer, 20-character text) rows whose rows the benchmark
// keeps itself; only its indexes live in the engine.
class TBenchTable : public TQLMIndexedTable {
public:
    // Fields are added first, and CalcFieldOffsets then sets the BufferOffset values that Fill
    // writes at.
    TBenchTable() {
        Add("Id", aftInteger, 0);
        Add("Name", aftString, 20);
        fields_.FieldDefs().CalcFieldOffsets();
    }
    TQLMPageManager* GetPageManager() override { return &pages_; }
    TQLMBaseFieldManager* GetFieldManager() override { return &fields_; }
    // All records here are 64 bytes, matching the memset in Fill and the TQLMMemoryBlock(64)
    // buffers.
    int32_t GetRecordBufferSize() override { return 64; }
    bool NeedsPageReload(int32_t) override { return false; }
    // No rows are kept, so any path that navigates records ends in this exception instead.
    void NavigateRecords(TQLMNavigationRequest&) override {
        throw std::logic_error("the benchmark keeps no rows");
    }
    // Object IDs are handed out as 1, 2, 3, ... from lastID_.
    int32_t NextObjectID() override { return ++lastID_; }

    void Fill(void* record, int32_t id) const {
        std::memset(record, 0, 64);
        const TQLMFieldDefs& defs = fields_.FieldDefs();
        auto* bytes = static_cast<uint8_t*>(record);
        std::memcpy(bytes + defs.GetFieldDef(0)->BufferOffset, &id, 4);
        // Id 1 gives "Bag 7919", and id 13 gives 102947 % 100003 = 2944, so "Bag 2944". With ids
        // below 100000 the product stays under 791,900,000, inside int32, and the name plus its
        // NUL fits the 20-character field.
        std::string name = "Bag " + std::to_string(id * 7919 % 100003);
        // The terminating NUL is copied along with the text.
        std::memcpy(bytes + defs.GetFieldDef(1)->BufferOffset, name.c_str(), name.size() + 1);
    }

    TQLMMemoryPageManager& Pages() { return pages_; }

private:
    void Add(const char* name, int type, int32_t size) {
        TQLMFieldDef& field = *fields_.FieldDefs().AddFieldDef();
        field.Name = name;
        field.SetDataType(type, size);
    }

    TQLMBaseSequenceManager sequences_;
    // sequences_ is declared before fields_, so it is already constructed when its address is
    // passed here.
    TQLMBaseFieldManager fields_{&sequences_};
    TQLMMemoryPageManager pages_;
    int32_t lastID_ = 0;
};

// An index on one column over `count` rows in random order.
struct TBenchIndex {
    // table is declared before manager, so it is constructed before the manager gets its address.
    TBenchIndex(const char* column, int32_t count) : manager(&table) {
        TQLMIndexDef& definition = *manager.IndexDefs().AddIndexDef();
        definition.Name = "IX";
        definition.ObjectID = 1;
        definition.SetColumnCount(1);
        definition.GetColumn(0).FieldName = column;
        // Index 1 is the ObjectID set just above.
        index = dynamic_cast<TQLMBTreeIndex*>(&manager.GetIndex(1));
        order.resize(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        // The fixed seed gives every run, and both Insert and Find, the same key order.
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
    }

    void InsertAll() {
        TQLMMemoryBlock record(64);
        for (int32_t id : order) {
            table.Fill(record.Get(), id);
            index->InsertRecordKey(kSession, {id, 0}, record.Get());
        }
        // Committing runs inside InsertAll, so the insert benchmarks time it as well.
        table.Pages().CommitSessionPages(kSession);
    }

    TBenchTable table;
    TQLMBaseIndexManager manager;
    TQLMBTreeIndex* index;
    std::vector<int32_t> order;
};

void InsertKeys(benchmark::State& state, const char* column) {
    const auto count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // Building and freeing the index run with timing paused, so only InsertAll, commit
        // included, is measured.
        state.PauseTiming();
        auto bench = std::make_unique<TBenchIndex>(column, count);
        state.ResumeTiming();
        bench->InsertAll();
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void FindKeys(benchmark::State& state, const char* column) {
    const auto count = static_cast<int32_t>(state.range(0));
    TBenchIndex bench(column, count);
    bench.InsertAll();
    TQLMMemoryBlock record(64);
    TQLMKeyPath path;
    size_t next = 0;
    for (auto _ : state) {
        // Lookups follow the insert order and wrap around after count of them, so every key is
        // found in turn.
        int32_t id = bench.order[next++ % bench.order.size()];
        bench.table.Fill(record.Get(), id);
        benchmark::DoNotOptimize(
            bench.index->FindKeyPosition(kSession, {id, 0}, &path, record.Get()));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_InsertIntegerKeys(benchmark::State& state) {
    InsertKeys(state, "Id");
}
void BM_InsertTextKeys(benchmark::State& state) {
    InsertKeys(state, "Name");
}
void BM_FindIntegerKeys(benchmark::State& state) {
    FindKeys(state, "Id");
}
void BM_FindTextKeys(benchmark::State& state) {
    FindKeys(state, "Name");
}

BENCHMARK(BM_InsertIntegerKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertTextKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindIntegerKeys)->Arg(100000);
BENCHMARK(BM_FindTextKeys)->Arg(100000);

} // namespace
