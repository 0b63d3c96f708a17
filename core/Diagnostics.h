#pragma once

#include <string>

// Hands a diagnostic line to the debug hook; without one only counts it.
void DebugMessage(const std::string& text);
// Sends the heap status line to the debug hook (when it and the GPS clock exist).
void LogHeapStatus();
// A smoothed loop time against the program stopwatch; only loop 0 is kept.
void MarkLoopTime(int loop);
void UpdateLoopTimeAverage(int loop);
