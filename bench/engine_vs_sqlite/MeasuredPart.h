// Brackets a side's measured part for callgrind. Started with
// --instr-atstart=no, callgrind counts only inside the brackets, so that its
// instruction counts are those of the measured parts (see main.cpp); a side
// then writes its counts into a file of their own that names the work.
// Empty where valgrind's header is missing; outside valgrind each call costs
// a few instructions.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_MEASURED_START() CALLGRIND_START_INSTRUMENTATION
#define BENCH_MEASURED_STOP() CALLGRIND_STOP_INSTRUMENTATION
#define BENCH_MEASURED_DUMP(label) CALLGRIND_DUMP_STATS_AT(label)
#else
#define BENCH_MEASURED_START() ((void)0)
#define BENCH_MEASURED_STOP() ((void)0)
#define BENCH_MEASURED_DUMP(label) ((void)(label))
#endif

#include "Workload.h"

#include <string>

namespace bench {

template <class Work>
void RunMeasuredPart(Work&& work) {
    BENCH_MEASURED_START();
    work();
    BENCH_MEASURED_STOP();
}

// Thread CPU time of the measured part (see ThreadSeconds).
template <class Work>
double ThreadSecondsOf(Work&& work) {
    const double start = ThreadSeconds();
    RunMeasuredPart(work);
    return ThreadSeconds() - start;
}

// The counts so far go into a file whose trigger line ends in `label`.
inline void DumpMeasuredParts(const std::string& label) {
    BENCH_MEASURED_DUMP(label.c_str());
}

} // namespace bench
