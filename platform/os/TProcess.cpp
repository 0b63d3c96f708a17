/*
 * Starts programs named by Windows-form or native paths and follows them until they end. Start
 * resolves the name through the drive map, checks the file, splits the parameter line into
 * arguments and spawns the child in the resolved working folder with default signal handling. The
 * process object holds the child's pid and, where the kernel gives one, a pidfd; Reap is the one
 * place that collects the exit status and is used by Running, WaitFor, ExitCode and Kill.
 * ShellExecute wraps Start and turns its errors into the shell's small result codes.
 */
#include "platform/os/TProcess.h"

#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TFileNameText.h"
#include "platform/os/TSystemActions.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The message reads "what path: reason"; the errno-style code is kept on the exception so
// ShellExecute can switch on it.
[[noreturn]] void Fail(std::string_view what, std::string_view path, int code,
                       std::string why = {}) {
    std::string text = std::string(what) + " " + std::string(path) + ": " +
                       (why.empty() ? std::strerror(code) : why);
    throw EProcessError(text, code);
}

// The EProcessError raised inside the try is rethrown before the EOSError handler, which the
// header shows it derives from, so it is not wrapped a second time. Other OS errors keep their
// code, with 0 replaced by ENOENT.
std::string ResolveExisting(std::string_view path, std::string_view what) {
    try {
        auto resolved = TDriveMap::Current()->Resolve(path);
        if (!resolved.Exists) {
            Fail(what, path, ENOENT);
        }
        return resolved.Native;
    } catch (const EInvalidPath&) {
        throw;
    } catch (const EProcessError&) {
        throw;
    } catch (const EOSError& e) {
        Fail(what, path, e.ErrorCode() != 0 ? e.ErrorCode() : ENOENT, e.Message());
    }
}

// Spawn attributes that give the child default signal handling and an empty mask.
class TSpawnSetup {
public:
    // Signal handlers and the blocked-signal mask of this process would otherwise carry into the
    // child; the flags are what make the two attributes take effect.
    TSpawnSetup() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

// exit(3) gives 3, death by SIGKILL (9) gives 137, and any other status gives 0.
uint32_t StatusToExitCode(int status) {
    if (WIFEXITED(status)) {
        return static_cast<uint32_t>(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    return 0;
}

} // namespace

// Blanks outside quotes separate arguments, and an unclosed quote runs to the end of the line.
// Backslashes count only before a double quote: 2n of them give n and toggle quoting, 2n+1 give n
// and a literal quote, so x\"y becomes x"y. Elsewhere they stay as written, so C:\dir is kept. An
// empty "" gives an empty argument.
std::vector<std::string> TProcess::SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                argument.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    argument += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(slashes, '\\');
                if (slashes == 0 && i < line.size()) {
                    argument += line[i++];
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

TProcess TProcess::Start(std::string_view fileName, std::string_view parameters,
                         std::string_view workingFolder, int showMode) {
    std::string native = ResolveExisting(fileName, "Cannot start");
    struct stat info {};
    if (stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail("Cannot start", fileName, EACCES, "it is not a file");
    }
    // The extension comes from the name as given, not from the native path.
    std::string extension = TFileNameText::Upper(ExtractFileExt(fileName));
    bool script = extension == ".BAT" || extension == ".CMD";
    // Scripts skip the execute-permission test because /bin/sh reads them instead.
    if (!script && access(native.c_str(), X_OK) != 0) {
        Fail("Cannot start", fileName, ENOEXEC, "it is not a program that this system can run");
    }
    std::string folder =
        ResolveExisting(workingFolder.empty() ? std::string_view(GetCurrentDir()) : workingFolder,
                        "Cannot start in the folder");

    std::vector<std::string> arguments = SplitCommandLine(parameters);
    // posix_spawn takes argv[0] as the path to run without searching PATH, so it is the native
    // program or, for scripts, /bin/sh. argv points into these strings, so arguments must stay
    // alive until the spawn.
    arguments.insert(arguments.begin(), native);
    if (script) {
        arguments.insert(arguments.begin(), "/bin/sh");
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    TSpawnSetup setup;
    posix_spawn_file_actions_addchdir_np(&setup.actions_, folder.c_str());
    TProcess process;
    int code =
        posix_spawn(&process.pid_, argv[0], &setup.actions_, &setup.attr_, argv.data(), environ);
    if (code != 0) {
        // The pid is cleared so the destructor does not start a reaper for a child that was never
        // made.
        process.pid_ = -1;
        Fail("Cannot start", fileName, code);
    }
    process.fileName_ = std::string(fileName);
    process.showMode_ = showMode;
    // On failure this gives -1, and WaitFor then polls by sleeping instead of waiting on the
    // descriptor.
    process.pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, process.pid_, 0));
    return process;
}

TProcess::~TProcess() {
    Release();
}

// Release runs in the destructor and before move assignment. Thread creation can throw, and this
// method is noexcept, so that error is swallowed and the child is left unreaped.
void TProcess::Release() noexcept {
    if (pidFd_ >= 0) {
        close(pidFd_);
        pidFd_ = -1;
    }
    if (pid_ > 0 && !ended_) {
        // Leave the program running, but do not leave a zombie behind when it ends.
        pid_t pid = pid_;
        try {
            std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        } catch (const std::system_error&) {
        }
    }
    pid_ = -1;
}

TProcess::TProcess(TProcess&& other) noexcept
    : fileName_(std::move(other.fileName_)), pid_(other.pid_), pidFd_(other.pidFd_),
      showMode_(other.showMode_), ended_(other.ended_), exitCode_(other.exitCode_) {
    // Clearing the source's pid and descriptor keeps its destructor from closing the descriptor or
    // starting a second reaper.
    other.pid_ = -1;
    other.pidFd_ = -1;
}

TProcess& TProcess::operator=(TProcess&& other) noexcept {
    if (this != &other) {
        Release();
        fileName_ = std::move(other.fileName_);
        pid_ = other.pid_;
        pidFd_ = other.pidFd_;
        showMode_ = other.showMode_;
        ended_ = other.ended_;
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
        other.pidFd_ = -1;
    }
    return *this;
}

// True when the child has ended or there is none. Once ended_ is set, waitpid is not called again,
// so a pid reused by another process is never waited on. A failure other than EINTR, such as the
// child having been reaped elsewhere, counts as ended with exit code 0.
bool TProcess::Reap(bool wait) {
    if (ended_ || pid_ <= 0) {
        return true;
    }
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        return false;
    }
    ended_ = true;
    exitCode_ = result == pid_ ? StatusToExitCode(status) : 0; // reaped elsewhere: nothing to tell
    return true;
}

bool TProcess::Running() {
    return !Reap(false);
}

// The pidfd turns readable when the child ends, so poll returns early; the time left is worked out
// afresh on each pass. Without a pidfd a 12 ms wait sleeps 5, 5 and then 2 ms.
bool TProcess::WaitFor(int timeoutMs) {
    if (Reap(false)) {
        return true;
    }
    if (timeoutMs < 0) {
        return Reap(true);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Reap(false);
        }
        if (pidFd_ >= 0) {
            pollfd ready{pidFd_, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
        if (Reap(false)) {
            return true;
        }
    }
}

uint32_t TProcess::ExitCode() {
    // Collects the status first so a child that has just ended reports its code rather than
    // STILL_ACTIVE.
    Reap(false);
    return ended_ ? exitCode_ : STILL_ACTIVE;
}

void TProcess::Kill() {
    // Reaping first avoids signalling a pid that has already been collected. The kill does not
    // wait; a later Running, WaitFor or ExitCode collects the status.
    if (pid_ > 0 && !Reap(false)) {
        kill(pid_, SIGKILL);
    }
}

int ShellExecute(std::string_view operation, std::string_view fileName, std::string_view parameters,
                 std::string_view directory, int showMode) {
    // An empty verb counts as "open", and the comparison ignores case.
    if (!operation.empty() && !TFileNameText::SameText(operation, "open")) {
        TSystemActions::Record("ShellExecute", std::string(operation) + " " + std::string(fileName),
                               "unsupported verb");
        return 31;
    }
    try {
        // The returned process is destroyed at once, so the program keeps running and is reaped in
        // the background; 42 is just a value above 32.
        TProcess::Start(fileName, parameters, directory, showMode);
        return 42;
    } catch (const EInvalidPath&) {
        return 3;
    } catch (const EProcessError& e) {
        switch (e.ErrorCode()) {
        case ENOENT:
            // A missing file inside an existing folder is "file not found" (2); a missing folder
            // is "path not found" (3).
            return DirectoryExists(ExtractFileDir(fileName)) ? 2 : 3;
        case ENOEXEC:
            TSystemActions::Record("ShellExecute", std::string(fileName),
                                   "unsupported: not a program");
            return 31;
        default:
            return 5;
        }
    }
}
