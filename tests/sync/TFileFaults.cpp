/*
 * Intercepts the C library's open, folder, rename, mode, date and sync calls by defining them in
 * the test program, and decides before each one whether an armed fault refuses it with an errno;
 * otherwise the call goes on to the next definition that dlsym finds. Arm appends folder faults to
 * a fixed table and publishes its count with a release store, which FaultFor reads with an acquire
 * load and no lock. RefuseEmptiedSync keeps one file and its counters apart from that table, and
 * SyncFault reads them. Disarm resets only the count and the armed flag, so Refused keeps counting
 * across every object.
 */
#include "tests/sync/TFileFaults.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The faults live in plain storage that a file call reads without a lock:
// the crash reporter's signal path opens files too.
struct TFault {
    // The folder as given to Arm, NUL-terminated; length holds its size so that Below need not
    // measure it on each call.
    char folder[512];
    size_t length;
    TFileFaults::TKind kind;
};
constexpr int kMaxFaults = 4;
TFault g_faults[kMaxFaults];
// The published count of filled entries of g_faults; entries at or past it are ignored.
std::atomic<int> g_count{0};
// Counts refusals of both kinds; neither Disarm nor RefuseEmptiedSync resets it.
std::atomic<int> g_refused{0};

// RefuseEmptiedSync: the file, the empty syncs seen, the first to refuse,
// and the refusals left.
char g_syncFile[512];
std::atomic<bool> g_syncArmed{false};
std::atomic<int> g_emptySyncs{0};
// Becomes 0 once the nth empty sync has been seen; from then on syncs are refused while
// g_syncRefusalsLeft stays above 0.
std::atomic<int> g_syncRefuseAt{0};
std::atomic<int> g_syncRefusalsLeft{0};

// A prefix match on whole path components: with folder /m/D, both /m/D and /m/D/x match but /m/DX
// does not. The path is compared exactly as the caller passed it.
bool Below(const char* path, const TFault& fault) {
    return path != nullptr && std::strncmp(path, fault.folder, fault.length) == 0 &&
           (path[fault.length] == '/' || path[fault.length] == '\0');
}

// The error a call on `path` fails with, 0 when it goes ahead.
int FaultFor(const char* path, bool changes, bool renames = false) {
    // Pairs with the release store in Arm, so every entry below count is fully written.
    const int count = g_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const TFault& fault = g_faults[i];
        if (!Below(path, fault)) {
            continue;
        }
        int error = 0;
        // Faults are tried in arming order and the first that yields an error decides; a
        // WriteProtected fault on a read-only open yields 0, and later faults are still tried.
        switch (fault.kind) {
        case TFileFaults::TKind::Unreadable:
            error = EIO;
            break;
        case TFileFaults::TKind::WriteProtected:
            error = changes ? EROFS : 0;
            break;
        case TFileFaults::TKind::RenameRefused:
            error = renames ? EIO : 0;
            break;
        }
        if (error != 0) {
            g_refused.fetch_add(1);
            return error;
        }
    }
    return 0;
}

// errno is set only on refusal, so a call that goes ahead leaves errno to the C library.
bool Refuse(const char* path, bool changes, bool renames = false) {
    const int error = FaultFor(path, changes, renames);
    if (error != 0) {
        errno = error;
    }
    return error != 0;
}

// The error a sync of `handle` fails with, 0 when it goes ahead.
int SyncFault(int handle) {
    if (!g_syncArmed.load(std::memory_order_acquire)) {
        return 0;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    char path[sizeof g_syncFile];
    // readlink writes no terminator; comparing length bytes and then checking that g_syncFile ends
    // there makes the match exact.
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0 || std::strncmp(path, g_syncFile, static_cast<size_t>(length)) != 0 ||
        g_syncFile[length] != '\0') {
        return 0;
    }
    struct stat status {};
    // A failed fstat counts as not empty.
    const bool empty = fstat(handle, &status) == 0 && status.st_size == 0;
    // With nth 2 and times 3: the first empty sync counts 1 and goes ahead; the second counts 2,
    // clears g_syncRefuseAt and is refused; the next two syncs, empty or not, are refused because
    // the else branch no longer returns; later ones go ahead. With nth 0 the counter never
    // matches, and refusals start at once.
    if (empty && g_emptySyncs.fetch_add(1) + 1 == g_syncRefuseAt.load()) {
        g_syncRefuseAt.store(0);
    } else if (g_syncRefuseAt.load() != 0 || g_syncRefusalsLeft.load() == 0) {
        return 0;
    }
    g_syncRefusalsLeft.fetch_sub(1);
    g_refused.fetch_add(1);
    return EIO;
}

// O_RDONLY is 0 and adds nothing; O_TMPFILE includes the O_DIRECTORY bit, so it is matched as a
// whole, and a plain O_DIRECTORY open is no change.
bool OpensToChange(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
}

// Finds the call past this program's own definition through RTLD_NEXT, and copies the object
// pointer into a function pointer of the same size.
template <typename F>
F Next(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* symbol = dlsym(RTLD_NEXT, name);
    F function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Named arrays rather than literals, since a string literal cannot be a template argument.
constexpr char kOpen[] = "open";
constexpr char kOpen64[] = "open64";
constexpr char kOpenAt[] = "openat";

// A call of the open family, `name`, on `path` (in `folder...` for openat):
// refused, or handed on to the C library with the mode that follows `flags`
// in `args` where the call may make a file.
template <const char* name, typename... Folder>
int OpenUnlessRefused(const char* path, int flags, va_list args, Folder... folder) {
    // The mode is read from the arguments only when the flags make a file, before any refusal;
    // otherwise 0 is handed on.
    const bool takesMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = takesMode ? va_arg(args, mode_t) : 0;
    if (Refuse(path, OpensToChange(flags))) {
        return -1;
    }
    // Resolved once per instantiation; the Folder pack is empty for open and open64, and for
    // openat it is the folder handle, placed before the path.
    static const auto next = Next<int (*)(Folder..., const char*, int, ...)>(name);
    return next(folder..., path, flags, mode);
}

constexpr char kFsync[] = "fsync";
constexpr char kFdatasync[] = "fdatasync";

// A sync of the family, `name`, of `handle`: refused, or handed on to the C
// library.
template <const char* name>
int SyncUnlessRefused(int handle) {
    if (const int error = SyncFault(handle); error != 0) {
        errno = error;
        return -1;
    }
    static const auto next = Next<int (*)(int)>(name);
    return next(handle);
}

} // namespace

TFileFaults::~TFileFaults() {
    Disarm();
}

void TFileFaults::Arm(const std::string& folder, TKind kind) {
    const int count = g_count.load();
    // At most kMaxFaults, and the folder must leave room for its terminator.
    if (count == kMaxFaults || folder.size() >= sizeof(g_faults[0].folder)) {
        throw std::logic_error("TFileFaults: too many faults or too long a folder");
    }
    TFault& fault = g_faults[count];
    std::snprintf(fault.folder, sizeof fault.folder, "%s", folder.c_str());
    fault.length = folder.size();
    fault.kind = kind;
    // The entry is filled before the release store makes it visible to FaultFor.
    g_count.store(count + 1, std::memory_order_release);
}

void TFileFaults::RefuseEmptiedSync(const std::string& file, int nth, int times) {
    // As the system names an open file: without links on the way.
    const std::string path = std::filesystem::weakly_canonical(file).string();
    if (path.size() >= sizeof g_syncFile) {
        throw std::logic_error("TFileFaults: too long a file name");
    }
    std::snprintf(g_syncFile, sizeof g_syncFile, "%s", path.c_str());
    // The counters are set before the release store of the armed flag, so a sync that sees it
    // armed sees them too; the count of empty syncs starts again from 0.
    g_emptySyncs.store(0);
    g_syncRefuseAt.store(nth);
    g_syncRefusalsLeft.store(times);
    g_syncArmed.store(true, std::memory_order_release);
}

void TFileFaults::Disarm() {
    // Only the count and the flag are cleared; the next Arm overwrites the table's entries.
    g_count.store(0, std::memory_order_release);
    g_syncArmed.store(false, std::memory_order_release);
}

int TFileFaults::Refused() {
    return g_refused.load();
}

int TFileFaults::EmptiedSyncs() {
    return g_emptySyncs.load();
}

// The calls themselves, in the C library's form.
extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int result = OpenUnlessRefused<kOpen>(path, flags, args);
    va_end(args);
    return result;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int result = OpenUnlessRefused<kOpen64>(path, flags, args);
    va_end(args);
    return result;
}

int openat(int folder, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int result = OpenUnlessRefused<kOpenAt>(path, flags, args, folder);
    va_end(args);
    return result;
}

// mkdir, rmdir, unlink and chmod count as changes; an Unreadable fault refuses them too, with EIO,
// and not only opens.
int mkdir(const char* path, mode_t mode) noexcept {
    if (Refuse(path, true)) {
        return -1;
    }
    static const auto next = Next<int (*)(const char*, mode_t)>("mkdir");
    return next(path, mode);
}

int rmdir(const char* path) noexcept {
    if (Refuse(path, true)) {
        return -1;
    }
    static const auto next = Next<int (*)(const char*)>("rmdir");
    return next(path);
}

int unlink(const char* path) noexcept {
    if (Refuse(path, true)) {
        return -1;
    }
    static const auto next = Next<int (*)(const char*)>("unlink");
    return next(path);
}

// Both ends are checked as changes and as renames, so all three kinds apply; a refused from leaves
// to unchecked.
int rename(const char* from, const char* to) noexcept {
    if (Refuse(from, true, true) || Refuse(to, true, true)) {
        return -1;
    }
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) noexcept {
    if (Refuse(from, true, true) || Refuse(to, true, true)) {
        return -1;
    }
    static const auto next =
        Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return next(fromFolder, from, toFolder, to, flags);
}

int chmod(const char* path, mode_t mode) noexcept {
    if (Refuse(path, true)) {
        return -1;
    }
    static const auto next = Next<int (*)(const char*, mode_t)>("chmod");
    return next(path, mode);
}

// Every sync goes through SyncFault, and only the file named to RefuseEmptiedSync can be refused.
int fsync(int handle) {
    return SyncUnlessRefused<kFsync>(handle);
}

int fdatasync(int handle) {
    return SyncUnlessRefused<kFdatasync>(handle);
}

// Counted as a change, so WriteProtected and Unreadable faults refuse it.
int utimensat(int folder, const char* path, const struct timespec times[2], int flags) noexcept {
    if (Refuse(path, true)) {
        return -1;
    }
    static const auto next =
        Next<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
    return next(folder, path, times, flags);
}

} // extern "C"
