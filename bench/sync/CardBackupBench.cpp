// Goals: the first backup of a 13,000-row raw store under 1 s; an unchanged
// store skipped in under 20 ms; ten changed rows of a 13,000-row keyed table
// found and written in under 1 s.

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

constexpr int kRows = 13000;
const char* const kRaw = "d:\\kestrix\\Raw";
const char* const kBackup = "d:\\KestCardBackup.adb";

// A sandbox card with a preallocated raw store, as the navigation program
// keeps it, and the card backup pointed at it.
class Card {
public:
    Card() {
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
        for (int id = 1; id <= kRows; ++id)
            table_.AppendRecord(
                {id, 46000.0 + id / 86400.0, 49.2 + id * 1e-5, -122.69, 30.0, 2, true});
        table_.Close();
        sync_.OpenOrCreateBackup(kBackup);
    }

    bool Copy(TCopyOptions options) {
        return sync_.CopyTable(kRaw, "RawData", "RawData0", options);
    }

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
            table_.FindKey({1 + (i * 1297 + round) % kRows});
            table_.Edit();
            table_.FieldByName("Alti").SetAsFloat(100.0 + round);
            table_.Post();
        }
        table_.Close();
    }

private:
    TSandboxMachine machine_{"CD"};
    TTable table_{nullptr};
    TDataModuleCardSync sync_{nullptr};
};

void BM_FirstBackupOfARawStore(benchmark::State& state) {
    Card card;
    for (auto _ : state) {
        state.PauseTiming();
        card.Forget();
        state.ResumeTiming();
        if (!card.Copy(coSkipUnchangedFile))
            state.SkipWithError("the copy failed");
    }
}
BENCHMARK(BM_FirstBackupOfARawStore)->Unit(benchmark::kMillisecond);

void BM_UnchangedRawStoreSkipped(benchmark::State& state) {
    Card card;
    card.Copy(coSkipUnchangedFile);
    for (auto _ : state) {
        if (!card.Copy(coSkipUnchangedFile))
            state.SkipWithError("the copy failed");
    }
}
BENCHMARK(BM_UnchangedRawStoreSkipped)->Unit(benchmark::kMillisecond);

void BM_TenChangedRowsByKey(benchmark::State& state) {
    Card card;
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
BENCHMARK(BM_TenChangedRowsByKey)->Unit(benchmark::kMillisecond);

} // namespace
