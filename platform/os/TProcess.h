#pragma once

#include "platform/os/EOSError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Show modes a program is started with. Linux programs have no such thing: the
// mode is recorded on the process for whoever wants to know.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOW = 5,
};

// The exit code of a process that is still running.
constexpr uint32_t STILL_ACTIVE = 259;

class EProcessError : public EOSError {
public:
    using EOSError::EOSError;
};

// A started program. The program is named by a Windows-form path (or a native
// path); ".bat" and ".cmd" files are shell scripts of the same name and run with
// /bin/sh; anything else must be an executable file. The child inherits the
// environment (so it sees the same drive map) and starts in the given folder.
//
// Destroying the object does not stop the program (as closing a process handle
// does not); it is then reaped in the background when it ends.
class TProcess {
public:
    // Raises EProcessError: ENOENT for a missing file, ENOEXEC for a file that is
    // not a program this system can run, or the reason posix_spawn gave.
    // `parameters` is one command line, split into arguments the way Windows
    // programs split theirs (blanks separate, double quotes group, \" is a quote).
    static TProcess Start(std::string_view fileName, std::string_view parameters = {},
                          std::string_view workingFolder = {}, int showMode = SW_SHOWNORMAL);

    ~TProcess();
    TProcess(TProcess&& other) noexcept;
    TProcess& operator=(TProcess&& other) noexcept;
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    pid_t Pid() const noexcept { return pid_; }
    int ShowMode() const noexcept { return showMode_; }
    // The program's path in Windows form as started, and the Linux file run.
    const std::string& FileName() const noexcept { return fileName_; }

    // Whether the program still runs (a poll, never waits).
    bool Running();
    // Waits until the program ends, at most `timeoutMs` (negative: no limit).
    // True when it has ended.
    bool WaitFor(int timeoutMs);
    // STILL_ACTIVE while it runs; then its exit status, or 128 + the signal
    // number when a signal ended it.
    uint32_t ExitCode();
    // Ends the program at once (SIGKILL), like a forced termination.
    void Kill();

    static std::vector<std::string> SplitCommandLine(std::string_view commandLine);

private:
    TProcess() = default;
    bool Reap(bool wait);
    void Release() noexcept;

    std::string fileName_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int showMode_ = SW_SHOWNORMAL;
    bool ended_ = false;
    uint32_t exitCode_ = STILL_ACTIVE;
};

// The shell's "open" of a file: programs and batch files start (see TProcess),
// without waiting. Returns a value above 32 on success; otherwise 2 (file not
// found), 3 (path not found), 5 (access denied) or 31 (no program to open such
// a file: documents are not opened here, and such an attempt is recorded in
// system-actions.log as unsupported). `operation` may be empty, "open" or
// "Open"; other verbs give 31.
int ShellExecute(std::string_view operation, std::string_view fileName, std::string_view parameters,
                 std::string_view directory, int showMode);
