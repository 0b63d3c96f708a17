/*
 * Carries out machine-level actions (clock, time zone, shutdown, volumes, processes, keyboard) and
 * appends each to a tab-separated log on C:. Every action goes through Perform: when the current
 * configuration does not enable real actions it is only logged, otherwise it runs and its outcome
 * text is logged. Some actions apply only in part: the time zone accepts only UTC, locking a
 * volume only syncs it, and keyboard repeat always reports unsupported.
 */
#include "platform/os/TSystemActions.h"

#include "platform/os/EOSError.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TFileNameText.h"
#include "platform/os/TMachineConfig.h"
#include "platform/os/TProcess.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Log timestamps use local time, while Describe prints the requested clock value in UTC.
std::string Now() {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string Describe(TDateTime utc) {
    // Converts the day-based TDateTime to whole seconds, rounded to the nearest; e.g. 25570.5
    // gives 1.5 × 86400 = 129600 seconds.
    auto seconds = static_cast<time_t>(std::llround((utc - 25569.0) * 86400.0));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string Outcome(bool ok, int code = 0) {
    if (ok) {
        return "done";
    }
    return std::string("failed: ") + std::strerror(code);
}

// Records, and runs `action` when real actions are on. `action` returns the
// outcome text and whether it succeeded.
template <class Action>
bool Perform(std::string_view name, const std::string& arguments, Action action) {
    // With real actions off the action is not run and the result is whether the log line was
    // written; otherwise it is the action's own success, whatever the log write did.
    if (!TSystemActions::Real()) {
        return TSystemActions::Record(name, arguments, "recorded only");
    }
    std::string outcome;
    bool ok = action(outcome);
    TSystemActions::Record(name, arguments, outcome);
    return ok;
}

std::optional<std::string> DriveFolder(char drive) {
    try {
        // An unknown drive gives nullopt rather than an exception.
        return TDriveMap::Current()->Resolve(std::string{drive, ':', '\\'}).Native;
    } catch (const EOSError&) {
        return std::nullopt;
    }
}

bool SyncDrive(char drive, std::string& outcome) {
    auto folder = DriveFolder(drive);
    if (!folder) {
        outcome = "failed: the drive does not exist";
        return false;
    }
    int handle = open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole filesystem holding the drive's folder; errno is saved before close
    // can change it.
    bool ok = handle >= 0 && syncfs(handle) == 0;
    int code = errno;
    if (handle >= 0) {
        close(handle);
    }
    outcome = ok ? "synced" : Outcome(false, code);
    return ok;
}

bool IsMountPoint(const std::string& folder) {
    struct stat self {};
    struct stat parent {};
    // A folder is a mount point when its device differs from its parent's, or when it is its own
    // parent, as / is.
    return stat(folder.c_str(), &self) == 0 && stat((folder + "/..").c_str(), &parent) == 0 &&
           (self.st_dev != parent.st_dev || self.st_ino == parent.st_ino);
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    // Only the first line is kept, and getline drops the newline that /proc/PID/comm ends with.
    std::getline(file, text);
    return text;
}

std::string BaseName(const std::string& path) {
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole text is returned.
    return path.substr(path.rfind('/') + 1);
}

bool SameImage(std::string_view wanted, const std::string& name) {
    if (TFileNameText::SameText(wanted, name)) {
        return true;
    }
    std::string upper = TFileNameText::Upper(wanted);
    // Also matches with a trailing .EXE dropped, without case, so "Notepad.exe" matches a process
    // named "notepad"; the size check needs at least one character before the extension.
    return upper.size() > 4 && upper.substr(upper.size() - 4) == ".EXE" &&
           TFileNameText::SameText(std::string_view(wanted).substr(0, wanted.size() - 4), name);
}

} // namespace

bool TSystemActions::Real() {
    try {
        // A configuration that cannot be loaded means actions are only recorded.
        return TMachineConfig::Current()->RealSystemActions();
    } catch (const Exception&) {
        return false;
    }
}

bool TSystemActions::Record(std::string_view action, std::string_view arguments,
                            std::string_view outcome) {
    std::string native;
    try {
        native = TDriveMap::Current()->Resolve("C:\\system-actions.log").Native;
    } catch (const Exception&) {
        return false;
    }
    std::string line = Now() + "\t" + std::string(action) + "\t" + std::string(arguments) + "\t" +
                       std::string(outcome) + "\n";
    // With O_APPEND each write goes to the current end of the file, so lines from several
    // processes do not overwrite each other.
    int handle = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (handle < 0) {
        return false;
    }
    bool ok = write(handle, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // fsync runs even after a short write, and either failure makes the result false.
    ok = fsync(handle) == 0 && ok;
    close(handle);
    return ok;
}

bool TSystemActions::SetClock(TDateTime utc) {
    return Perform("SetClock", Describe(utc), [utc](std::string& outcome) {
        double seconds = (utc - 25569.0) * 86400.0;
        timespec time{};
        time.tv_sec = static_cast<time_t>(std::floor(seconds));
        // The fractional second becomes nanoseconds, so 0.25 s gives 250000000.
        time.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
        bool ok = clock_settime(CLOCK_REALTIME, &time) == 0;
        // errno is passed even on success; Outcome ignores it then.
        outcome = Outcome(ok, errno);
        return ok;
    });
}

bool TSystemActions::SetTimeZone(int biasMinutes, std::string_view name) {
    std::string arguments = "bias " + std::to_string(biasMinutes) + " name " + std::string(name);
    return Perform("SetTimeZone", arguments, [biasMinutes](std::string& outcome) {
        // Only a zero bias is honoured, and only by setting TZ for this process.
        if (biasMinutes != 0) {
            outcome = "unsupported: only UTC can be set";
            return false;
        }
        setenv("TZ", "UTC0", 1);
        tzset();
        outcome = "done for this process";
        return true;
    });
}

bool TSystemActions::Shutdown(bool force) {
    // force changes only the logged arguments; the command run is the same.
    return Perform("Shutdown", force ? "force" : "", [](std::string& outcome) {
        try {
            TProcess::Start("/sbin/shutdown", "-P now", "/");
            outcome = "started /sbin/shutdown -P now";
            return true;
        } catch (const EOSError& e) {
            outcome = "failed: " + e.Message();
            return false;
        }
    });
}

bool TSystemActions::LockVolume(char drive) {
    // Locking amounts to flushing the drive's filesystem.
    return Perform("LockVolume", std::string{drive, ':'},
                   [drive](std::string& outcome) { return SyncDrive(drive, outcome); });
}

bool TSystemActions::UnlockVolume(char drive) {
    return Perform("UnlockVolume", std::string{drive, ':'}, [](std::string& outcome) {
        outcome = "nothing to do";
        return true;
    });
}

bool TSystemActions::UnmountVolume(char drive) {
    return Perform("UnmountVolume", std::string{drive, ':'}, [drive](std::string& outcome) {
        if (!SyncDrive(drive, outcome)) {
            return false;
        }
        std::string folder = *DriveFolder(drive);
        // Only a folder that is itself a mount point is unmounted, so a drive mapped to an
        // ordinary folder is refused after the sync.
        if (!IsMountPoint(folder)) {
            outcome = "unsupported: " + folder + " is not a mount point";
            return false;
        }
        bool ok = umount2(folder.c_str(), 0) == 0;
        outcome = Outcome(ok, errno);
        return ok;
    });
}

bool TSystemActions::KillTask(std::string_view imageName, bool force) {
    std::string arguments = std::string(imageName) + (force ? " force" : "");
    return Perform("KillTask", arguments, [imageName, force](std::string& outcome) {
        std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"),
                                                 [](DIR* d) { return closedir(d); });
        int ended = 0;
        // If /proc cannot be opened the loop never runs and the outcome is no such process; the
        // deleter runs only for a non-null handle.
        while (dirent* entry = proc ? readdir(proc.get()) : nullptr) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            // Only all-digit entries are processes, and this process is never signalled.
            if (*end != '\0' || pid <= 0 || pid == getpid()) {
                continue;
            }
            std::string base = "/proc/" + std::string(entry->d_name);
            char target[4096];
            // readlink adds no terminator, so the text is built from n bytes; a process whose exe
            // link cannot be read can still match by comm.
            ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
            std::string exe =
                n > 0 ? BaseName(std::string(target, static_cast<size_t>(n))) : std::string();
            if (SameImage(imageName, exe) || SameImage(imageName, ReadSmallFile(base + "/comm"))) {
                // Counts only the signals kill accepted; force selects SIGKILL over SIGTERM.
                ended += kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM) == 0 ? 1 : 0;
            }
        }
        outcome = ended > 0 ? "ended " + std::to_string(ended) + " process(es)"
                            : "failed: no such process";
        return ended > 0;
    });
}

bool TSystemActions::SetKeyboardRepeat(int delay, int speed) {
    std::string arguments = "delay " + std::to_string(delay) + " speed " + std::to_string(speed);
    return Perform("SetKeyboardRepeat", arguments, [](std::string& outcome) {
        // Always reports unsupported, though with real actions off the recorded result can still
        // be true.
        outcome = "unsupported on this system";
        return false;
    });
}
