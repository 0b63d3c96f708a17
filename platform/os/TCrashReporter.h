#pragma once

#include <exception>
#include <string>
#include <string_view>

// Appends crash reports to "bugreport.txt" beside the program (or in a given
// folder): for fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL), for
// exceptions that reach std::terminate, and on request for exceptions that were
// caught. A report holds the date (UTC), the program and process id, what went
// wrong and a stack trace.
//
// After a fatal signal the process still dies of that signal, so whoever waits
// for it sees the real cause. The signal path only makes async-signal-safe
// calls and runs on its own stack, so a stack overflow is reported too.
class TCrashReporter {
public:
    // Installs the handlers. `folder` is a Linux folder; empty: the program's own.
    static void Install(std::string_view folder = {});
    // The file reports go to ("" before the first Install or report).
    static std::string ReportPath();
    // Appends a report of a caught exception (beside the program when nothing was
    // installed); the program goes on.
    static void ReportException(const std::exception& error, std::string_view where = {});
};
