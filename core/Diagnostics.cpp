/*
 * Sends diagnostics to the global debug hook: free text, a heap status line built from the
 * allocator's mallinfo2 figures, and a loop time read from the GPS clock's program stopwatch.
 * MarkLoopTime and UpdateLoopTimeAverage work as a pair around one pass of loop 0. The first
 * stores the stopwatch reading, and the second adds the time since that reading to a running
 * average.
 */
#include "core/Diagnostics.h"

#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/rtl/Format.h"

#include <malloc.h>

void DebugMessage(const std::string& text) {
    TSkyrowGlobals& g = Globals();
    if (g.DebugHook)
        g.DebugHook(text);
    else
        ++g.DebugMessageCount;
}

void LogHeapStatus() {
    TSkyrowGlobals& g = Globals();
    if (!g.DebugHook || g.GPSClock == nullptr)
        return;
    // The allocator's figures mapped onto the ten fields of the status line;
    // address space that is reserved but not committed does not exist here.
    const struct mallinfo2 m = mallinfo2();
    // The total counts both the main arena and the separately mapped blocks. Uncommitted, Unused
    // and HeapErrorCode are always 0, and Committed equals the total.
    const auto total = static_cast<int64_t>(m.arena + m.hblkhd);
    const auto allocated = static_cast<int64_t>(m.uordblks + m.hblkhd);
    const auto freeTotal = static_cast<int64_t>(m.fordblks);
    const auto freeSmall = static_cast<int64_t>(m.fsmblks);
    g.DebugHook(Format("TotalAddrSpace: %10D; TotalUncommitted: %10D; TotalCommitted: %10D; "
                       "TotalAllocated: %10D; TotalFree: %10D; FreeSmall: %10D; FreeBig: %10D; "
                       "Unused: %10D; Overhead: %10D; HeapErrorCode: %10D;",
                       total, int64_t{0}, total, allocated, freeTotal, freeSmall,
                       freeTotal - freeSmall, int64_t{0}, static_cast<int64_t>(m.keepcost),
                       int64_t{0}));
}

void MarkLoopTime(int loop) {
    TSkyrowGlobals& g = Globals();
    if (loop != 0 || g.GPSClock == nullptr)
        return;
    int32_t id = g.ProgramStopwatchID;
    g.LoopMark = g.GPSClock->GetTimerElapsed(id);
}

void UpdateLoopTimeAverage(int loop) {
    TSkyrowGlobals& g = Globals();
    if (loop != 0 || g.GPSClock == nullptr)
        return;
    int32_t id = g.ProgramStopwatchID;
    // The accumulator holds about 16 times the average. Each sample is added, one sixteenth is
    // taken out as the new average, and that part is removed. With every sample at 160 the average
    // goes 10, then about 19, and climbs toward 160.
    g.LoopAccumulator += g.GPSClock->GetTimerElapsed(id) - g.LoopMark;
    g.LoopAverage = g.LoopAccumulator / 16;
    g.LoopAccumulator -= g.LoopAverage;
}
