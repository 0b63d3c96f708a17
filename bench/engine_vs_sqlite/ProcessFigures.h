// What a measured part read and how far its memory grew, from the process's
// own counters: /proc/self/io ("rchar" counts every byte a read call
// returned, from files in the system's memory too; "read_bytes" what came
// from the storage device; "syscr" the read calls; "wchar" every byte a
// write call took), /proc/self/status (resident memory) and the thread's
// minor page faults (each a page of memory touched for the first time).
#pragma once

#include "MeasuredPart.h"

#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

namespace bench {

// A counter of /proc/self/io, in bytes.
inline int64_t ReadCounter(const std::string& field) {
    std::ifstream io("/proc/self/io");
    std::string name;
    int64_t value = 0;
    while (io >> name >> value)
        if (name == field + ":")
            return value;
    return 0;
}

// Resident and peak resident memory in kB, from /proc/self/status.
inline int64_t StatusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return 0;
}

template <class Work>
double MegabytesRead(const std::string& counter, Work&& work) {
    const int64_t before = ReadCounter(counter);
    RunMeasuredPart(work);
    return static_cast<double>(ReadCounter(counter) - before) / (1024.0 * 1024.0);
}

// Resets the peak resident memory to the resident memory (clear_refs 5);
// the resident memory then, in kB.
inline int64_t ResetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKB("VmRSS");
}

// The calling thread's minor page faults so far.
inline int64_t ThreadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// How far the peak resident memory rose above the resident memory before
// the measured part, in MB.
template <class Work>
double PeakGrowthMB(Work&& work) {
    const int64_t before = ResetPeakMemory();
    RunMeasuredPart(work);
    return static_cast<double>(StatusKB("VmHWM") - before) / 1024.0;
}

// The thread CPU seconds of the work, with what it read by both counters
// (MB), its read calls, what it wrote by write calls (MB) and its peak
// memory growth (MB) and minor page faults reported as the figures
// `rchar_mb`, `read_bytes_mb`, `read_calls`, `wchar_mb`, `peak_growth_mb`
// and `minor_faults`: all from the one run.
template <class Work>
double SecondsWithFigures(Work&& work) {
    constexpr double kMB = 1024.0 * 1024.0;
    const int64_t residentKB = ResetPeakMemory();
    const int64_t chars = ReadCounter("rchar");
    const int64_t bytes = ReadCounter("read_bytes");
    const int64_t calls = ReadCounter("syscr");
    const int64_t written = ReadCounter("wchar");
    const int64_t faults = ThreadMinorFaults();
    const double seconds = ThreadSecondsOf(work);
    ReportFigure("rchar_mb", static_cast<double>(ReadCounter("rchar") - chars) / kMB);
    ReportFigure("read_bytes_mb", static_cast<double>(ReadCounter("read_bytes") - bytes) / kMB);
    ReportFigure("read_calls", static_cast<double>(ReadCounter("syscr") - calls));
    ReportFigure("wchar_mb", static_cast<double>(ReadCounter("wchar") - written) / kMB);
    ReportFigure("minor_faults", static_cast<double>(ThreadMinorFaults() - faults));
    ReportFigure("peak_growth_mb", static_cast<double>(StatusKB("VmHWM") - residentKB) / 1024.0);
    return seconds;
}

} // namespace bench
