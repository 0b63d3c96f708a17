// One piece of work measured on our engine and on SQLite in the same run.
// Workloads register themselves from their own source files; main.cpp runs
// every registered one at each size and prints one line per workload and size.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Each side runs in a child process of its own, so that one side's memory
// and caches do not weigh on the other and its peak memory can be read.
//
// What one side of a workload gets: the row count and an empty folder of its
// own that is removed afterwards.
struct WorkloadRun {
    std::size_t rows = 0;
    std::filesystem::path folder;
};

// A side returns the seconds of the measured part only; set-up (loading the
// rows a query needs) is done inside it and left out of the figure.
using WorkloadSide = std::function<double(const WorkloadRun&)>;

struct Workload {
    std::string name;
    WorkloadSide engine;
    WorkloadSide sqlite;
    // Also print what each side leaves in its folder (MB, after the measured
    // part) and its peak memory (MB), as lines "name.file_mb" and
    // "name.peak_mb" in the same columns.
    bool footprint = false;
    // Work whose size is not a row count runs once, printing this in the
    // rows field, instead of at each size.
    std::size_t fixedRows = 0;
};

void RegisterWorkload(Workload workload);
const std::vector<Workload>& RegisteredWorkloads();

// A figure of the measured part besides its seconds (bytes read, memory), as
// the line `workload.NAME` in the same columns. Names are short (at most 23
// characters) and a side reports at most kMostFigures of them.
constexpr std::size_t kMostFigures = 8;
void ReportFigure(const std::string& name, double value);
struct Figure {
    char name[24] = {};
    double value = 0;
};
// The figures reported so far in this process.
const std::vector<Figure>& ReportedFigures();

// The CPU time of the calling thread in seconds: the machine may be busy
// with other work, which wall time would count.
double ThreadSeconds();

// Registers at static initialisation: `static bench::WorkloadRegistrar r{{...}};`
struct WorkloadRegistrar {
    explicit WorkloadRegistrar(Workload workload) { RegisterWorkload(std::move(workload)); }
};

} // namespace bench
