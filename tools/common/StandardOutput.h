#pragma once

#include <cstdio>

// Checks of a tool's output stream, so that output that could not be written
// ends the tool with an error instead of a silent success. Each raises
// EOutputError with the system's reason.

// Before any work: the standard output is open. A closed one would be
// handed to the first file the tool opens, and its rows written into it.
void CheckStandardOutputOpen();

// Right after a write to `out`, while errno still holds its reason: nothing
// written so far has failed. Costs no system call.
void CheckWritten(std::FILE* out);

// Flushes `out`: everything written so far has got out.
void FlushOutput(std::FILE* out);

// At the end: flushes `out` and closes its descriptor; everything written
// must have got out.
void CloseOutput(std::FILE* out);
