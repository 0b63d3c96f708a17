#pragma once

#include <cstdint>
#include <string>

// The error log error.txt in the data root. Writing it never raises: a line
// that cannot be written is lost silently. Every writer takes the one
// error-log lock, which exists before any thread can start.

// Appends one line (CR LF) to error.txt.
void AppendErrorLog(const std::string& text);
// Kept for the callers that name it; takes the same lock as AppendErrorLog.
void WriteErrorLog(const std::string& text);
// "yy/mm/dd hh:nn:ss " (GPS time of the clock, else local time) + "%p %.200s".
void LogException(const void* address, const std::string& message);
// The program cannot go on. Logs the text, shows it on the warning form, waits
// 10 s on the GPS clock without processing messages and then closes the
// navigation form (or ends the application). As no one may look at the screen,
// the text also goes to standard error, followed by `cause` (what went wrong
// underneath, when given), and the program ends with exit status 1
// (TSkyrowGlobals::ExitStatus).
void FatalError(const std::string& text, const std::string& cause = {});
// As FatalError, with the text shown for `showMs`.
void FatalStop(const std::string& text, int64_t showMs);
