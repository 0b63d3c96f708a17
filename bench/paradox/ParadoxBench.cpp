// Goal: at least 5,000 edit-and-post row updates per second on a 13,000-row
// raw table, so that a 20 Hz receiver costs under half a percent of a core.

#include "bench/shared/RawFixTable.h"
#include "platform/paradox/TTable.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 13000;

// A RAWDATA.DB as the raw store keeps it: keyed on RawID, preallocated rows.
class RawTable {
public:
    RawTable() {
        char pattern[] = "/tmp/pxbench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        table_ = std::make_unique<TTable>(nullptr);
        table_->SetDatabaseName(folder_);
        table_->SetTableName("RAWDATA.DB");
        DefineRawFixTable(*table_);
        table_->CreateTable();
        table_->SetExclusive(true);
        table_->Open();
        for (int id = 1; id <= kRows; ++id) {
            table_->AppendRecord({id, TVariant(), TVariant(), TVariant(), TVariant(), TVariant(),
                                  TVariant(), TVariant(), TVariant(), TVariant(), false});
        }
        table_->FlushBuffers();
    }
    ~RawTable() {
        table_.reset();
        std::filesystem::remove_all(folder_);
    }
    TTable& Table() { return *table_; }

private:
    std::string folder_;
    std::unique_ptr<TTable> table_;
};

RawTable& Shared() {
    static RawTable table;
    return table;
}

void WriteFix(TTable& table, int row) {
    table.Edit();
    table.FieldByName("GPSNow").SetAsDateTime(45000.0 + row / 86400.0);
    table.FieldByName("Lati").SetAsFloat(49.21 + row * 1e-6);
    table.FieldByName("Longi").SetAsFloat(-122.69 - row * 1e-6);
    table.FieldByName("Alti").SetAsFloat(300.0);
    table.FieldByName("Status").SetAsInteger(4);
    table.FieldByName("Filled").SetAsBoolean(true);
    table.Post();
}

// One fix: find the row by key, edit, post.
void BM_EditAndPostByKey(benchmark::State& state) {
    TTable& table = Shared().Table();
    int row = 0;
    for (auto _ : state) {
        row = row % kRows + 1;
        if (!table.FindKey({row})) {
            state.SkipWithError("row not found");
            break;
        }
        WriteFix(table, row);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditAndPostByKey);

// The raw store's way: the next row is reached by Next, not by a key search.
void BM_EditAndPostNextRow(benchmark::State& state) {
    TTable& table = Shared().Table();
    table.First();
    for (auto _ : state) {
        if (table.Eof()) {
            table.First();
        }
        WriteFix(table, table.RecNo());
        table.Next();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditAndPostNextRow);

// The data-post timer's flush after one more fix (fsync of the table).
void BM_PostAndFlush(benchmark::State& state) {
    TTable& table = Shared().Table();
    int row = 0;
    for (auto _ : state) {
        row = row % kRows + 1;
        table.FindKey({row});
        WriteFix(table, row);
        table.FlushBuffers();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndFlush)->Unit(benchmark::kMillisecond);

} // namespace
