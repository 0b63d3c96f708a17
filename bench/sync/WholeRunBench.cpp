// A whole relaybox run with nothing changed on the card, on a season's
// backup: the program as a process of its own from its start to its end
// (the navigation program is a stand-in that ends at once), with the
// start-up recovery, the backup steps, the pilot's copy on E: and the
// stick's copy. Its CPU time (the program and the little it starts) and its
// wall time. The season asked for is 1,000,000 fixes and 100 MB of job
// pictures: SKYROW_FULL_BENCH=1 builds it (a few minutes); by default a
// tenth of it.

#include "bench/shared/PictureBytes.h"
#include "bench/shared/RawFixTable.h"
#include "core/MakeMissingTables.h"
#include "core/TSchemaTables.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/paradox/TTable.h"
#include "tests/sync/TRelayboxProgram.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

namespace {

const char* const kCard = "d:\\kestrix";
const char* const kBackup = "d:\\KestCardBackup.adb";

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void AppendFixes(const std::string& folder, int firstId, int rows) {
    TTable table(nullptr);
    table.SetDatabaseName(folder);
    table.SetTableName("RawData");
    DefineRawFixTable(table);
    table.CreateTable();
    table.Open();
    for (int id = firstId; id < firstId + rows; ++id)
        table.AppendRecord({id, 46000.0 + id / 86400.0, 49.2 + id * 1e-5, -122.69, 30.0, 1, 0.1,
                            0.1, 0.2, 2, true});
    table.Close();
}

// Jobs whose task pictures make up `bytes` in all, 100 KB each.
void AppendJobs(int64_t bytes) {
    TTable jobs(nullptr);
    jobs.SetDatabaseName(std::string(kCard) + "\\Job");
    jobs.SetTableName("TASKS");
    jobs.Open();
    TPictureBytes pictures;
    for (int id = 1; int64_t{id - 1} * TPictureBytes::kSize < bytes; ++id) {
        jobs.Append();
        jobs.FieldByName("CustomerID").SetAsInteger(1);
        jobs.FieldByName("TaskName").SetAsString("Job " + std::to_string(id));
        jobs.FieldByName("TaskImage").SetAsString(pictures.Next());
        jobs.Post();
    }
    jobs.Close();
}

// The sandbox machine of a pilot's season: the card with every job table, a
// pilot, finished raw stores Raw0 ... of `storeRows` fixes each, the live
// store and the pictures; drive E: and a stick with its exchange folder. The
// backup is made by a first run.
class SeasonMachine {
public:
    SeasonMachine(int stores, int storeRows, int64_t pictureBytes) {
        machine_.MakeFile("C/temp/Unmount.bat", "true\n");
        machine_.MakeFile("D/prog/skyrow32.exe", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(machine_.Native("D/prog/skyrow32.exe"),
                                     std::filesystem::perms::owner_all);
        machine_.MakeFolder("C/TEMP"); // the engine's temporary files
        machine_.MakeFolder("F/KestExchange");
        MakeMissingTables(TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/schema.txt"),
                          kCard);
        TTable pilot(nullptr);
        pilot.SetDatabaseName(std::string(kCard) + "\\XRef");
        pilot.SetTableName("Pilot");
        pilot.Open();
        pilot.AppendRecord({"Ann"});
        pilot.Close();
        for (int n = 0; n < stores; ++n) {
            machine_.MakeFolder("D/kestrix/Raw" + std::to_string(n));
            AppendFixes(std::string(kCard) + "\\Raw" + std::to_string(n), n * storeRows + 1,
                        storeRows);
        }
        machine_.MakeFolder("D/kestrix/Raw");
        AppendFixes(std::string(kCard) + "\\Raw", stores * storeRows + 1, 100);
        AppendJobs(pictureBytes);
        if (program_.Run() != 0)
            throw std::runtime_error("the first run failed: " + program_.Errors());
    }

    // One run with nothing changed on the card: its CPU seconds, or a
    // negative number when it did not end with status 0.
    double Run() {
        const double before = ChildrenCpuSeconds();
        const int status = program_.Run();
        const double cpu = ChildrenCpuSeconds() - before;
        return status == 0 ? cpu : -1;
    }

    double BackupMegabytes() const { return static_cast<double>(FileSizeOf(kBackup)) / (1 << 20); }

private:
    TSandboxMachine machine_{"CDEF"};
    TRelayboxProgram program_{machine_, "CDEF"};
};

void BM_WholeRunWithNothingChanged(benchmark::State& state) {
    const bool full = std::getenv("SKYROW_FULL_BENCH") != nullptr;
    static SeasonMachine season(10, full ? 100000 : 10000, full ? 100LL << 20 : 10LL << 20);
    double cpu = 0;
    for (auto _ : state) {
        const double run = season.Run();
        if (run < 0) {
            state.SkipWithError("a run did not end with status 0");
            break;
        }
        cpu += run;
    }
    state.counters["backup_MB"] = season.BackupMegabytes();
    state.counters["run_cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WholeRunWithNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
