// Goals: the first backup of a 13,000-row raw store under 1 s; an unchanged
// store skipped in under 20 ms; ten changed rows of a 13,000-row keyed table
// found and written in under 1 s; the start-up check that every backup table
// reads whole, over the backup of a 13,000-row store, under 200 ms. Each also runs on a store ten
// times as large (130,000 rows), which shows how the cost grows with the store.
// A run with nothing changed on a season's backup: how much of its CPU time
// the start-up recovery, which reads every backup table, takes.

#include "bench/shared/PictureBytes.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/paradox/TTable.h"
#include "sync/TDataModuleCardSync.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

const char* const kRaw = "d:\\kestrix\\Raw";
const char* const kBackup = "d:\\KestCardBackup.adb";

// The engine up, and the card's raw store d:\kestrix\Raw\RawData of
// `rows` fixes in `table`.
void MakeRawStore(TSandboxMachine& machine, TTable& table, int rows) {
    TQLMEngine::Instance();
    RegisterLocalTableCursors();
    RegisterSQLEngine();
    machine.MakeFolder("D/kestrix/Raw");
    table.SetDatabaseName(kRaw);
    table.SetTableName("RawData");
    TFieldDefs& f = table.FieldDefs();
    f.Add("RawID", ftInteger);
    f.Add("GPSNow", ftDateTime);
    f.Add("Lati", ftFloat);
    f.Add("Longi", ftFloat);
    f.Add("Alti", ftFloat);
    f.Add("Status", ftInteger);
    f.Add("Filled", ftBoolean);
    table.IndexDefs().Add("", "RawID", ixPrimary | ixUnique);
    table.CreateTable();
    table.Open();
    for (int id = 1; id <= rows; ++id)
        table.AppendRecord({id, 46000.0 + id / 86400.0, 49.2 + id * 1e-5, -122.69, 30.0, 2, true});
    table.Close();
}

// A sandbox card with a preallocated raw store, as the navigation program
// keeps it, and the card backup pointed at it.
class Card {
public:
    explicit Card(int rows) : rows_(rows) {
        MakeRawStore(machine_, table_, rows_);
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

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A season's card: a raw store of `rows` fixes and a job table whose rows
// carry `blobBytes` of pictures in all, backed up once.
class SeasonCard {
public:
    SeasonCard(int rows, int64_t blobBytes) {
        TTable raw(nullptr);
        MakeRawStore(machine_, raw, rows);
        machine_.MakeFolder("D/kestrix/job");
        TTable jobs(nullptr);
        jobs.SetDatabaseName(kJobs);
        jobs.SetTableName("tasks");
        jobs.FieldDefs().Add("ID", ftInteger);
        jobs.FieldDefs().Add("Name", ftString, 40);
        jobs.FieldDefs().Add("Picture", ftBlob);
        jobs.IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        jobs.CreateTable();
        jobs.Open();
        TPictureBytes pictures;
        for (int id = 1; int64_t{id - 1} * TPictureBytes::kSize < blobBytes; ++id)
            jobs.AppendRecord({id, "Job " + std::to_string(id), pictures.Next()});
        jobs.Close();
        if (!Run().copied)
            throw std::runtime_error("the first backup failed");
    }

    struct Figures {
        double startUp = 0; // CPU seconds of the start-up recovery
        double total = 0;   // ... of the whole run
        bool copied = false;
    };

    // One run of the synchroniser's backup work with nothing changed on the
    // card: the start-up recovery, then the copies.
    Figures Run() {
        Figures figures;
        const double start = CpuSeconds();
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackup);
        sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup);
        figures.startUp = CpuSeconds() - start;
        figures.copied = sync.CopyTable(kRaw, "RawData", "CurrentRawData0", coSkipUnchangedFile) &&
                         sync.CopyTable(kJobs, "tasks", "Tasks", coChangedRecords);
        figures.total = CpuSeconds() - start;
        return figures;
    }

    int64_t BackupBytes() const { return FileSizeOf(kBackup); }

private:
    static constexpr const char* kJobs = "d:\\kestrix\\job";
    TSandboxMachine machine_{"CD"};
};

// The share of the start-up recovery in a run with nothing changed. The
// figures asked for are those of a season's backup of 190 MB (a million
// fixes, 100 MB of pictures): SKYROW_FULL_BENCH=1 builds it (a few
// minutes); by default a tenth of it.
void BM_UnchangedRunOnASeasonsBackup(benchmark::State& state) {
    const bool full = std::getenv("SKYROW_FULL_BENCH") != nullptr;
    static SeasonCard card(full ? 1000000 : 100000, full ? 100LL << 20 : 10LL << 20);
    double startUp = 0;
    double total = 0;
    for (auto _ : state) {
        const SeasonCard::Figures figures = card.Run();
        if (!figures.copied)
            state.SkipWithError("a copy failed");
        startUp += figures.startUp;
        total += figures.total;
    }
    state.counters["backup_MB"] = static_cast<double>(card.BackupBytes()) / (1 << 20);
    state.counters["startup_cpu_s"] = startUp / static_cast<double>(state.iterations());
    state.counters["run_cpu_s"] = total / static_cast<double>(state.iterations());
    state.counters["startup_share_%"] = total > 0 ? 100 * startUp / total : 0;
}
BENCHMARK(BM_UnchangedRunOnASeasonsBackup)->Unit(benchmark::kMillisecond);

} // namespace
