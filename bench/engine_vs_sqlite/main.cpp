// Runs every registered workload against our engine and SQLite at 10k and 100k
// rows (and 1M with --large) and prints `name rows engine_seconds sqlite_seconds
// ratio`, ratio = engine / SQLite. Absolute times differ between machines; the
// ratio of one run is the comparison. `--only NAME` runs the workloads whose
// name starts with NAME. A workload that asks for its footprint adds the lines
// `name.file_mb` (what the side left in its folder) and `name.peak_mb` (the
// side's peak resident memory) in the same columns. `--keep` leaves each side's
// folder in place (its path goes to standard error) for a look at the files.
// A side that reports figures of its measured part (ReportFigure: bytes read,
// memory growth) adds a line `name.FIGURE` for each, in the same columns.
//
// Instruction counts of our side's measured parts, free of the machine's load:
// `--engine-only` runs only our side (SQLite's column stays 0) and `--rows N`
// only that size, and under callgrind started with --instr-atstart=no only the
// measured parts are counted (MeasuredPart.h). Each side runs in a child of its
// own, which leaves its counts in a file whose line "desc: Trigger: Client
// Request: NAME@ROWS" names the work:
//   valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=cg.%p
//       engine_vs_sqlite --engine-only --rows 10000
// bench/callgrind_compare compares two commits so.
#include "MeasuredPart.h"
#include "Workload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool keepFolders = false;

struct SideResult {
    double seconds = 0;
    double fileMB = 0;
    double peakMB = 0;
    std::size_t figureCount = 0;
    bench::Figure figures[bench::kMostFigures];

    double FigureOf(const char* name) const {
        for (std::size_t i = 0; i < figureCount; ++i)
            if (std::strcmp(figures[i].name, name) == 0)
                return figures[i].value;
        return 0;
    }
};

std::filesystem::path FreshFolder(const std::string& name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("evs-" + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

double FolderMB(const std::filesystem::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The child measures and reports through the pipe; the parent reads the
// child's peak memory from wait4.
SideResult RunSide(const bench::WorkloadSide& side, const std::string& name, std::size_t rows) {
    bench::WorkloadRun run{rows, FreshFolder(name)};
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        close(channel[0]);
        SideResult result;
        int status = 0;
        try {
            result.seconds = side(run);
            bench::DumpMeasuredParts(name + "@" + std::to_string(rows));
            result.fileMB = FolderMB(run.folder);
            for (const bench::Figure& figure : bench::ReportedFigures())
                result.figures[result.figureCount++] = figure;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s %zu: %s\n", name.c_str(), rows, e.what());
            status = 1;
        }
        if (write(channel[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
            status = 1;
        _exit(status);
    }
    close(channel[1]);
    SideResult result;
    if (read(channel[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result = {};
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.seconds = -1;
    result.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (keepFolders)
        std::fprintf(stderr, "%s %zu: %s\n", name.c_str(), rows, run.folder.c_str());
    else
        std::filesystem::remove_all(run.folder);
    return result;
}

void PrintLine(const std::string& name, std::size_t rows, double engine, double sqlite) {
    std::printf("%s %zu %.6f %.6f %.2f\n", name.c_str(), rows, engine, sqlite,
                sqlite > 0 ? engine / sqlite : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes{10'000, 100'000};
    std::string only;
    bool engineOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0) {
            sizes.push_back(1'000'000);
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keepFolders = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--engine-only") == 0) {
            engineOnly = true;
        } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            sizes = {std::strtoull(argv[++i], nullptr, 10)};
        } else {
            std::fprintf(stderr,
                         "usage: %s [--large] [--keep] [--only NAME] [--engine-only] [--rows N]\n",
                         argv[0]);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    std::printf("name rows engine_seconds sqlite_seconds ratio\n");
    for (const auto& workload : bench::RegisteredWorkloads()) {
        if (!only.empty() && workload.name.rfind(only, 0) != 0)
            continue;
        const std::vector<std::size_t> fixed{workload.fixedRows};
        for (std::size_t rows : workload.fixedRows > 0 ? fixed : sizes) {
            SideResult engine = RunSide(workload.engine, workload.name, rows);
            SideResult sqlite =
                engineOnly ? SideResult{} : RunSide(workload.sqlite, workload.name, rows);
            PrintLine(workload.name, rows, engine.seconds, sqlite.seconds);
            if (workload.footprint) {
                PrintLine(workload.name + ".file_mb", rows, engine.fileMB, sqlite.fileMB);
                PrintLine(workload.name + ".peak_mb", rows, engine.peakMB, sqlite.peakMB);
            }
            const SideResult& named = engine.figureCount > 0 ? engine : sqlite;
            for (std::size_t i = 0; i < named.figureCount; ++i) {
                const char* figure = named.figures[i].name;
                PrintLine(workload.name + "." + figure, rows, engine.FigureOf(figure),
                          sqlite.FigureOf(figure));
            }
        }
    }
    return 0;
}
