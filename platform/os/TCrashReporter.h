#pragma once

#include <exception>
#include <string>
#include <string_view>

// Appends crash reports to "bugreport.txt" in the machine's program-data
// folder (or in a given folder): for fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL), for
// exceptions that reach std::terminate, and on request for exceptions that were
// caught. A report holds the date (UTC), the program and process id, what went
// wrong (for a signal another process sent, that process's id in place of a
// fault address) and a stack trace.
//
// After a fatal signal the process still dies of that signal, so whoever waits
// for it sees the real cause. The signal path only makes async-signal-safe
// calls and runs on its own stack, so a stack overflow is reported too.
class TCrashReporter {
public:
    // Installs the handlers. `folder` is a Linux folder; empty: MachineFolder().
    static void Install(std::string_view folder = {});
    // Where reports go by default: "C:\ProgramData\Kestrix" of the drive map,
    // made when missing, so that each machine keeps its own reports and an
    // installed program's folder is never written to. Without a C: drive, the
    // user's state folder ($XDG_STATE_HOME/skyrow, else ~/.local/state/skyrow).
    static std::string MachineFolder();
    // The file reports go to ("" before the first Install or report).
    static std::string ReportPath();
    // Appends a report of a caught exception (in MachineFolder() when nothing
    // was installed); the program goes on.
    static void ReportException(const std::exception& error, std::string_view where = {});
};
