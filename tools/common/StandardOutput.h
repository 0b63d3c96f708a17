#pragma once

#include <cstdio>
#include <string_view>

// Checks of a tool's output stream, so that output that could not be written
// ends the tool with an error instead of a silent success. Each raises
// EOutputError with the system's reason.

// Before any work: the standard output is open. A closed one would be
// handed to the first file the tool opens, and its rows written into it.
void CheckStandardOutputOpen();

// Right after a write to `out`, while errno still holds its reason: nothing
// written so far has failed. Costs no system call.
void CheckWritten(std::FILE* out);

// Writes `text` to `out` and checks it as CheckWritten does, so that the
// reason of a failed write is the one reported. Every write of a tool's
// results goes through here (or is checked so right after): a failure first
// seen by a later flush has lost its reason.
void WriteOutput(std::FILE* out, std::string_view text);

// Flushes `out`: everything written so far has got out.
void FlushOutput(std::FILE* out);

// At the end: flushes `out` and closes its descriptor; everything written
// must have got out.
void CloseOutput(std::FILE* out);
