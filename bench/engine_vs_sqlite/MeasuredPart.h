// Brackets a side's measured part for callgrind. Started with
// --instr-atstart=no, callgrind counts only inside the brackets, so that its
// instruction counts are those of the measured parts (see main.cpp). Empty
// where valgrind's header is missing; outside valgrind each bracket costs a
// few instructions.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_MEASURED_START() CALLGRIND_START_INSTRUMENTATION
#define BENCH_MEASURED_STOP() CALLGRIND_STOP_INSTRUMENTATION
#else
#define BENCH_MEASURED_START() ((void)0)
#define BENCH_MEASURED_STOP() ((void)0)
#endif

namespace bench {

template <class Work>
void RunMeasuredPart(Work&& work) {
    BENCH_MEASURED_START();
    work();
    BENCH_MEASURED_STOP();
}

} // namespace bench
