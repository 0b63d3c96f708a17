// Runs every registered workload against our engine and SQLite at 10k and 100k
// rows (and 1M with --large) and prints `name rows engine_seconds sqlite_seconds
// ratio`, ratio = engine / SQLite. Absolute times differ between machines; the
// ratio of one run is the comparison. `--only NAME` runs the workloads whose
// name starts with NAME.
#include "Workload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path FreshFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("evs-" + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

double RunSide(const bench::WorkloadSide& side, const std::string& name, std::size_t rows) {
    bench::WorkloadRun run{rows, FreshFolder(name)};
    double seconds = side(run);
    std::filesystem::remove_all(run.folder);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes{10'000, 100'000};
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0) {
            sizes.push_back(1'000'000);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--large] [--only NAME]\n", argv[0]);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    std::printf("name rows engine_seconds sqlite_seconds ratio\n");
    for (const auto& workload : bench::RegisteredWorkloads()) {
        if (!only.empty() && workload.name.rfind(only, 0) != 0)
            continue;
        for (std::size_t rows : sizes) {
            double engine = RunSide(workload.engine, workload.name, rows);
            double sqlite = RunSide(workload.sqlite, workload.name, rows);
            std::printf("%s %zu %.6f %.6f %.2f\n", workload.name.c_str(), rows, engine, sqlite,
                        sqlite > 0 ? engine / sqlite : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
