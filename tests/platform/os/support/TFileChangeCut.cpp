/*
 * Runs a child process under ptrace and counts the system calls it enters that change files,
 * starting from the SIGSTOP that MarkStart raises; Run kills the child with SIGKILL when the count
 * reaches the requested change. ChangesFiles decides what counts. Names picks out the subset that
 * names or removes entries, and Run records their numbers so Sample can aim a sweep at them.
 * Available runs, once per process, a child that only calls MarkStart, to learn whether tracing
 * works. A child learns it is traced through gTraced after a fork, or through the environment
 * variable after an exec.
 */
#include "tests/platform/os/support/TFileChangeCut.h"

#include "tests/platform/os/support/TPowerLossPlan.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kVariable = "SKYROW_FILE_CHANGE_CUT";
// Exit status of a child whose PTRACE_TRACEME call failed; Available then sees a nonzero status
// and reports tracing as missing.
constexpr int kCannotTrace = 125;

// Set in a forked child that is traced.
bool gTraced = false;

// Only the flags argument is looked at, so O_CREAT counts even when the file already exists.
bool CreatesOrTruncates(uint64_t flags) {
    return (flags & (O_CREAT | O_TRUNC)) != 0;
}

// Whether system call `nr` names, renames or deletes a file or folder.
bool Names(uint64_t nr) {
    switch (nr) {
#ifdef SYS_rename
    case SYS_rename:
#endif
    case SYS_renameat:
    case SYS_renameat2:
#ifdef SYS_link
    case SYS_link:
#endif
    case SYS_linkat:
#ifdef SYS_unlink
    case SYS_unlink:
#endif
    case SYS_unlinkat:
#ifdef SYS_rmdir
    case SYS_rmdir:
#endif
#ifdef SYS_mkdir
    case SYS_mkdir:
#endif
    case SYS_mkdirat:
        return true;
    default:
        return false;
    }
}

// Whether system call `nr` with arguments `args` changes a file or folder.
bool ChangesFiles(uint64_t nr, const uint64_t* args) {
    switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
        // Descriptors 0 to 2 are the standard streams, so writes to them are not counted; a write
        // to any higher descriptor is counted, whatever it refers to.
        return args[0] > 2;
#ifdef SYS_open
    case SYS_open:
        return CreatesOrTruncates(args[1]);
#endif
    case SYS_openat:
        return CreatesOrTruncates(args[2]);
#ifdef SYS_openat2
    case SYS_openat2: // its flags are behind a pointer: taken as a change
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
    case SYS_ftruncate:
    case SYS_truncate:
    case SYS_fallocate:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range:
    case SYS_syncfs:
    case SYS_sync:
#ifdef SYS_rename
    case SYS_rename:
#endif
    case SYS_renameat:
    case SYS_renameat2:
#ifdef SYS_link
    case SYS_link:
#endif
    case SYS_linkat:
#ifdef SYS_unlink
    case SYS_unlink:
#endif
    case SYS_unlinkat:
#ifdef SYS_rmdir
    case SYS_rmdir:
#endif
#ifdef SYS_mkdir
    case SYS_mkdir:
#endif
    case SYS_mkdirat:
    case SYS_copy_file_range:
    case SYS_sendfile:
        return true;
    default:
        return false;
    }
}

void Trace(__ptrace_request request, pid_t pid, long data = 0) {
    ptrace(request, pid, nullptr, reinterpret_cast<void*>(data));
}

} // namespace

bool TFileChangeCut::Available() {
    static const bool available = [] {
        // With at = 0 nothing is killed: the child stops itself in MarkStart, Run turns that stop
        // into counting, and the child exits 0. A failed PTRACE_TRACEME ends it with kCannotTrace
        // instead.
        const TOutcome outcome = Run(0, [] {
            MarkStart();
            return 0;
        });
        return !outcome.killed && outcome.exitStatus == 0;
    }();
    return available;
}

TFileChangeCut::TOutcome TFileChangeCut::Run(int64_t at, const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork the child to cut");
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(kCannotTrace);
        gTraced = true;
        _exit(child());
    }
    TOutcome outcome;
    bool counting = false;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            throw std::runtime_error("lost the child to cut");
        if (WIFEXITED(status)) {
            outcome.exitStatus = WEXITSTATUS(status);
            return outcome;
        }
        if (WIFSIGNALED(status)) {
            // After Run's own SIGKILL, exitStatus keeps -1; an outside signal gives the shell's
            // convention, e.g. 128 + 9 = 137.
            if (!outcome.killed)
                outcome.exitStatus = 128 + WTERMSIG(status);
            return outcome;
        }
        // Once the child is killed, further stops are ignored and the loop only waits for its
        // death to be reported.
        if (!WIFSTOPPED(status) || outcome.killed)
            continue;
        const int signal = WSTOPSIG(status);
        if (!counting) {
            // Until the mark the child runs free; the stop after an exec
            // is the tracer's, not the child's.
            if (signal == SIGSTOP) {
                counting = true;
                // TRACESYSGOOD marks system-call stops as SIGTRAP|0x80 so they can be told from
                // real SIGTRAPs, and EXITKILL kills the child if the tracer dies. Resuming with no
                // signal swallows the SIGSTOP.
                Trace(PTRACE_SETOPTIONS, pid, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
                Trace(PTRACE_SYSCALL, pid);
            } else {
                Trace(PTRACE_CONT, pid, signal == SIGTRAP ? 0 : signal);
            }
            continue;
        }
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            // Each system call stops twice, on entry and on exit; only entries count, so the kill
            // lands before the kernel makes the change.
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY &&
                ChangesFiles(info.entry.nr, info.entry.args)) {
                // changes starts at 0 and is incremented first, so at = 1 kills at the first
                // change and at = 0 never matches.
                if (++outcome.changes == at) {
                    outcome.killed = true;
                    kill(pid, SIGKILL);
                    continue;
                }
                // This is recorded after the kill check, so a run killed at a naming change does
                // not list that change.
                if (Names(info.entry.nr))
                    outcome.namings.push_back(outcome.changes);
            }
            Trace(PTRACE_SYSCALL, pid);
            continue;
        }
        // A stop for a signal: the signal is delivered on resume, except a plain SIGTRAP, and
        // system-call tracing goes on.
        Trace(PTRACE_SYSCALL, pid, signal == SIGTRAP ? 0 : signal);
    }
}

std::vector<int64_t> TFileChangeCut::Sample(const TOutcome& whole, int64_t spread) {
    const bool full = TPowerLossPlan::Full();
    // Example: 100 changes with spread 40 give step 2, so changes 1, 3, 5 … 99 are sampled. A
    // naming at 10 adds both 10 and 11. Zero changes give an empty sample.
    const int64_t step = std::max<int64_t>(1, whole.changes / std::max<int64_t>(1, spread));
    const auto naming = [&](int64_t at) {
        return std::find(whole.namings.begin(), whole.namings.end(), at) != whole.namings.end();
    };
    std::vector<int64_t> sample;
    for (int64_t at = 1; at <= whole.changes; ++at)
        if (full || (at - 1) % step == 0 || naming(at) || naming(at - 1))
            sample.push_back(at);
    return sample;
}

void TFileChangeCut::MarkStart() {
    // An exec'd child starts with gTraced false again, so the environment variable stands in for
    // it. The SIGSTOP is what Run waits for before it starts counting.
    if (gTraced || std::getenv(kVariable) != nullptr)
        raise(SIGSTOP);
}

const char* TFileChangeCut::EnvironmentSetting() {
    return "SKYROW_FILE_CHANGE_CUT=1";
}
