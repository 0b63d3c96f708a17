// Goals: the first backup of a 13,000-row raw store under 1 s; an unchanged
// store skipped in under 20 ms; ten changed rows of a 13,000-row keyed table
// found and written in under 1 s; the start-up check that every backup table
// reads whole, over the backup of a 13,000-row store, under 200 ms. Each also runs on a store ten
// times as large (130,000 rows), which shows how the cost grows with the store.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/paradox/TTable.h"
#include "sync/TDataModuleCardSync.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

const char* const kRaw = "d:\\kestrix\\Raw";
const char* const kBackup = "d:\\KestCardBackup.adb";

// A sandbox card with a preallocated raw store, as the navigation program
// keeps it, and the card backup pointed at it.
class Card {
public:
    explicit Card(int rows) : rows_(rows) {
        TQLMEngine::Instance();
        RegisterLocalTableCursors();
        RegisterSQLEngine();
        machine_.MakeFolder("D/kestrix/Raw");
        table_.SetDatabaseName(kRaw);
        table_.SetTableName("RawData");
        TFieldDefs& f = table_.FieldDefs();
        f.Add("RawID", ftInteger);
        f.Add("GPSNow", ftDateTime);
        f.Add("Lati", ftFloat);
        f.Add("Longi", ftFloat);
        f.Add("Alti", ftFloat);
        f.Add("Status", ftInteger);
        f.Add("Filled", ftBoolean);
        table_.IndexDefs().Add("", "RawID", ixPrimary | ixUnique);
        table_.CreateTable();
        table_.Open();
        for (int id = 1; id <= rows_; ++id)
            table_.AppendRecord(
                {id, 46000.0 + id / 86400.0, 49.2 + id * 1e-5, -122.69, 30.0, 2, true});
        table_.Close();
        sync_.OpenOrCreateBackup(kBackup);
    }

    bool Copy(TCopyOptions options) {
        return sync_.CopyTable(kRaw, "RawData", "RawData0", options);
    }

    bool Recover() { return sync_.RecoverInterruptedCopy(sync_.QLMDatabaseBackup); }

    void Forget() {
        sync_.QLMDatabaseBackup->Close();
        sync_.QLMDatabaseIntegrity->Close();
        DeleteFile(kBackup);
        DeleteFile("d:\\i_KestCardBackup.adb");
        sync_.OpenOrCreateBackup(kBackup);
    }

    void ChangeRows(int count, int round) {
        table_.Open();
        for (int i = 0; i < count; ++i) {
            table_.FindKey({1 + (i * 1297 + round) % rows_});
            table_.Edit();
            table_.FieldByName("Alti").SetAsFloat(100.0 + round);
            table_.Post();
        }
        table_.Close();
    }

private:
    int rows_;
    TSandboxMachine machine_{"CD"};
    TTable table_{nullptr};
    TDataModuleCardSync sync_{nullptr};
};

void BM_FirstBackupOfARawStore(benchmark::State& state) {
    Card card(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        card.Forget();
        state.ResumeTiming();
        if (!card.Copy(coSkipUnchangedFile))
            state.SkipWithError("the copy failed");
    }
}
BENCHMARK(BM_FirstBackupOfARawStore)->Arg(13000)->Arg(130000)->Unit(benchmark::kMillisecond);

void BM_UnchangedRawStoreSkipped(benchmark::State& state) {
    Card card(static_cast<int>(state.range(0)));
    card.Copy(coSkipUnchangedFile);
    for (auto _ : state) {
        if (!card.Copy(coSkipUnchangedFile))
            state.SkipWithError("the copy failed");
    }
}
BENCHMARK(BM_UnchangedRawStoreSkipped)->Arg(13000)->Arg(130000)->Unit(benchmark::kMillisecond);

void BM_TenChangedRowsByKey(benchmark::State& state) {
    Card card(static_cast<int>(state.range(0)));
    card.Copy(coChangedRecords);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        card.ChangeRows(10, ++round);
        state.ResumeTiming();
        if (!card.Copy(coChangedRecords))
            state.SkipWithError("the copy failed");
    }
}
BENCHMARK(BM_TenChangedRowsByKey)->Arg(13000)->Arg(130000)->Unit(benchmark::kMillisecond);

void BM_StartUpCheckOfTheBackup(benchmark::State& state) {
    Card card(static_cast<int>(state.range(0)));
    card.Copy(coSkipUnchangedFile);
    for (auto _ : state) {
        if (!card.Recover())
            state.SkipWithError("the recovery found something to mend");
    }
}
BENCHMARK(BM_StartUpCheckOfTheBackup)->Arg(13000)->Arg(130000)->Unit(benchmark::kMillisecond);

} // namespace
