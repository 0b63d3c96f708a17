/*
 * Provides file functions in the run-time library's style over Windows-form paths, resolving each
 * one through TDriveMap to a native path before the POSIX call. Functions that report success or
 * failure record an errno-style code in a per-thread lastError, read back through GetLastError,
 * instead of throwing. Only a malformed or escaping path (EInvalidPath) and the temporary-folder,
 * temporary-file and flush helpers throw. Changes to a folder's entries are followed by an fsync
 * of that folder. Deleting and renaming refuse files that another open holds with a flock lock,
 * and read-only means no write permission bits.
 */
#include "platform/os/FileSystem.h"

#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TFileNameText.h"
#include "platform/os/TFileStream.h"
#include "platform/os/TWinPath.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// thread_local gives each thread its own last error, matching a per-thread GetLastError.
thread_local int lastError = 0;

// Failed, FailCode and Succeeded each set lastError and return the matching value, so every exit
// path records and returns in one expression.
bool Failed(int code) {
    lastError = code;
    return false;
}

int FailCode(int code) {
    lastError = code;
    return code;
}

bool Succeeded() {
    lastError = 0;
    return true;
}

// Resolves through the current drive map; none (with the reason as the last
// error) when the drive is unmapped or not ready. A malformed or escaping path
// raises EInvalidPath.
std::optional<TResolvedPath> TryResolve(std::string_view path) {
    try {
        return TDriveMap::Current()->Resolve(path);
    } catch (const EInvalidPath&) {
        // EInvalidPath is itself an EOSError, so it must be caught first and rethrown to get past
        // the general handler below.
        throw;
    } catch (const EOSError& e) {
        // Resolver errors without an errno code count as ENOENT, so the caller always sees a
        // nonzero reason.
        lastError = e.ErrorCode() != 0 ? e.ErrorCode() : ENOENT;
        return std::nullopt;
    }
}

std::optional<struct stat> StatOf(const std::string& native) {
    struct stat info {};
    if (stat(native.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// A path resolved through the drive map, with what stat says of it.
struct TStatted {
    TResolvedPath path;
    struct stat info;
};

// Resolves and stats a path; none when either fails, with the reason as the
// last error (the resolver's, or ENOENT when nothing is there).
std::optional<TStatted> ResolveExisting(std::string_view path) {
    auto resolved = TryResolve(path);
    if (!resolved) {
        return std::nullopt;
    }
    auto info = StatOf(resolved->Native);
    if (!info) {
        // The errno from stat is replaced by ENOENT, whatever the cause.
        Failed(ENOENT);
        return std::nullopt;
    }
    return TStatted{std::move(*resolved), *info};
}

bool IsReadOnly(const struct stat& info) {
    // Read-only means no write bit for owner, group or others; any single write bit makes the file
    // writable.
    return (info.st_mode & 0222) == 0;
}

std::string ParentOf(const std::string& native) {
    auto slash = native.rfind('/');
    // Native paths are separated by '/'. A bare name's parent is ".", and "/x" has the parent "/".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
}

void SyncFolder(const std::string& native) {
    // Best effort: a folder that cannot be opened or synced is skipped without an error.
    int handle = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        fsync(handle);
        close(handle);
    }
}

// A file that some open holds with a share lock cannot be deleted or renamed,
// as on the original system, where files are opened without delete sharing.
bool InUse(const std::string& native) {
    int handle = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (handle < 0) {
        return false;
    }
    // An exclusive, non-blocking flock fails while another open descriptor holds a flock lock on
    // the file. The probe's own lock ends with the close. O_NOFOLLOW makes a symbolic link fail to
    // open, so a link reads as not in use.
    bool busy = flock(handle, LOCK_EX | LOCK_NB) != 0;
    close(handle);
    return busy;
}

// The last name of a path as the caller spelt it.
std::string GivenLastName(std::string_view path) {
    // A native path is cut after its last '/'. Any other path is parsed against the current
    // folder, and its last name is converted back to UTF-8.
    if (TWinPath::IsNative(path)) {
        std::string native(path);
        return native.substr(native.rfind('/') + 1);
    }
    auto parts = TWinPath::Parse(path, TDriveMap::CurrentDir());
    return parts.Names.empty() ? std::string() : TFileNameText::ToUtf8(parts.Names.back());
}

int DriveLetter(int drive) {
    // Drive 0 means the drive of the current folder, taken from its first character; 1 to 26 are A
    // to Z; any other value is no drive.
    if (drive == 0) {
        return TDriveMap::CurrentDir()[0];
    }
    return drive >= 1 && drive <= 26 ? 'A' + drive - 1 : 0;
}

std::optional<struct statvfs> DriveStats(int drive) {
    int letter = DriveLetter(drive);
    if (letter == 0) {
        return std::nullopt;
    }
    // Stats the drive's root; for example, drive 3 resolves "C:\".
    auto resolved = TryResolve(std::string{static_cast<char>(letter), ':', '\\'});
    struct statvfs stats {};
    if (!resolved || statvfs(resolved->Native.c_str(), &stats) != 0) {
        return std::nullopt;
    }
    return stats;
}

bool CopyData(TFileStream& from, TFileStream& to) {
    // Copies in 64 KiB blocks until a Read returns 0 bytes.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        int64_t n = from.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n == 0) {
            return true;
        }
        to.WriteBuffer(buffer.data(), n);
    }
}

} // namespace

int GetLastError() {
    return lastError;
}

std::string SysErrorMessage(int code) {
    return std::strerror(code);
}

bool FileExists(std::string_view fileName) {
    auto found = ResolveExisting(fileName);
    if (!found) {
        return false;
    }
    // A folder is not a file, so FileExists returns false for one and sets ENOENT; DirectoryExists
    // below mirrors this for files.
    return !S_ISDIR(found->info.st_mode) ? Succeeded() : Failed(ENOENT);
}

bool DirectoryExists(std::string_view folder) {
    auto found = ResolveExisting(folder);
    if (!found) {
        return false;
    }
    return S_ISDIR(found->info.st_mode) ? Succeeded() : Failed(ENOENT);
}

bool DeleteFile(std::string_view fileName) {
    auto resolved = TryResolve(fileName);
    if (!resolved) {
        return false;
    }
    struct stat info {};
    // lstat is used instead of stat, so a symbolic link is deleted itself and a dangling link is
    // still found.
    if (lstat(resolved->Native.c_str(), &info) != 0) {
        return Failed(ENOENT);
    }
    if (S_ISDIR(info.st_mode)) {
        return Failed(EISDIR);
    }
    // The read-only and in-use checks apply only to regular files, and their order decides the
    // code: EACCES is reported before EBUSY.
    if (S_ISREG(info.st_mode) && IsReadOnly(info)) {
        return Failed(EACCES);
    }
    if (S_ISREG(info.st_mode) && InUse(resolved->Native)) {
        return Failed(EBUSY);
    }
    if (unlink(resolved->Native.c_str()) != 0) {
        return Failed(errno);
    }
    // The parent folder is synced so that the removal of the entry persists.
    SyncFolder(ParentOf(resolved->Native));
    return Succeeded();
}

bool RenameFile(std::string_view oldName, std::string_view newName) {
    auto from = TryResolve(oldName);
    if (!from) {
        return false;
    }
    auto to = TryResolve(newName);
    if (!to) {
        return false;
    }
    struct stat source {};
    if (lstat(from->Native.c_str(), &source) != 0) {
        return Failed(ENOENT);
    }
    std::string target = to->Native;
    // An existing target is refused unless it is the same inode on the same device as the source,
    // which is the case when newName names the source's own entry, as in a change of case only.
    if (to->Exists) {
        struct stat existing {};
        bool sameEntry = lstat(target.c_str(), &existing) == 0 &&
                         existing.st_ino == source.st_ino && existing.st_dev == source.st_dev;
        if (!sameEntry) {
            return Failed(EEXIST);
        }
        // Only the case changes: the target is the same entry under the new spelling.
        target = ParentOf(target) + "/" + GivenLastName(newName);
        // If the given spelling equals the current one, there is nothing to rename.
        if (target == from->Native) {
            return Succeeded();
        }
    }
    if (S_ISREG(source.st_mode) && InUse(from->Native)) {
        return Failed(EBUSY);
    }
    // RENAME_NOREPLACE makes the rename itself refuse an existing target, even one that appeared
    // after the Exists check.
    if (renameat2(AT_FDCWD, from->Native.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
        0) {
        int code = errno;
        // A rename cannot cross file systems, so a regular file is copied (failing if the target
        // exists) and the original is then deleted. The errors of CopyFile and DeleteFile become
        // the last error.
        if (code == EXDEV && S_ISREG(source.st_mode)) {
            return CopyFile(oldName, newName, true) && DeleteFile(oldName);
        }
        return Failed(code);
    }
    SyncFolder(ParentOf(target));
    // Both folders are synced when the entry moved from one to the other.
    if (ParentOf(target) != ParentOf(from->Native)) {
        SyncFolder(ParentOf(from->Native));
    }
    return Succeeded();
}

bool ReplaceFile(std::string_view oldName, std::string_view newName) {
    auto from = TryResolve(oldName);
    // The second resolve runs only when the first one succeeded, so the first failure's lastError
    // is the one kept.
    auto to = from ? TryResolve(newName) : std::nullopt;
    if (!to) {
        return false;
    }
    struct stat source {};
    if (lstat(from->Native.c_str(), &source) != 0) {
        return Failed(ENOENT);
    }
    if (!S_ISREG(source.st_mode)) {
        return Failed(EISDIR);
    }
    struct stat existing {};
    if (to->Exists && lstat(to->Native.c_str(), &existing) == 0 &&
        (S_ISDIR(existing.st_mode) || IsReadOnly(existing))) {
        return Failed(S_ISDIR(existing.st_mode) ? EISDIR : EACCES);
    }
    // A plain rename replaces an existing target in one step, unlike the no-replace rename in
    // RenameFile; a folder or read-only target has already been refused above.
    if (rename(from->Native.c_str(), to->Native.c_str()) != 0) {
        return Failed(errno);
    }
    SyncFolder(ParentOf(to->Native));
    if (ParentOf(to->Native) != ParentOf(from->Native)) {
        SyncFolder(ParentOf(from->Native));
    }
    return Succeeded();
}

bool CopyFile(std::string_view source, std::string_view target, bool failIfExists) {
    std::optional<TFileStream> from;
    std::optional<TFileStream> to;
    try {
        // The source is opened denying writers for the length of the copy. failIfExists chooses
        // CreateNew, which GetTempFileName below also relies on to fail with EEXIST for an
        // existing name.
        from.emplace(source, fmOpenRead | fmShareDenyWrite);
        if (failIfExists) {
            to.emplace(TFileStream::CreateNew(target));
        } else {
            to.emplace(target, fmCreate);
        }
    } catch (const EInvalidPath&) {
        throw;
    } catch (const EOSError& e) {
        return Failed(e.ErrorCode());
    }
    try {
        CopyData(*from, *to);
        to->SetDate(from->Date());
        to->Flush();
    } catch (const EOSError& e) {
        // On a failed copy, the partial target is closed and unlinked so no half-written file
        // remains. Its native name is read before reset destroys the stream.
        std::string partial = to->NativeName();
        to.reset();
        unlink(partial.c_str());
        return Failed(e.ErrorCode());
    }
    auto info = StatOf(from->NativeName());
    std::string copy = to->NativeName();
    to.reset();
    // A read-only source passes its mode on to the copy; the copy of a writable source keeps the
    // mode it was created with.
    if (info && IsReadOnly(*info)) {
        chmod(copy.c_str(), info->st_mode & 07777);
    }
    SyncFolder(ParentOf(copy));
    return Succeeded();
}

bool CreateDir(std::string_view folder) {
    auto resolved = TryResolve(folder);
    if (!resolved) {
        return false;
    }
    // mkdir fails when the folder exists or its parent is missing, and errno tells which.
    if (mkdir(resolved->Native.c_str(), 0777) != 0) {
        return Failed(errno);
    }
    SyncFolder(ParentOf(resolved->Native));
    return Succeeded();
}

bool ForceDirectories(std::string_view folder) {
    auto resolved = TryResolve(folder);
    if (!resolved) {
        return false;
    }
    auto info = StatOf(resolved->Native);
    if (info) {
        // An existing path succeeds only if it is a folder; a file there gives ENOTDIR.
        return S_ISDIR(info->st_mode) ? Succeeded() : Failed(ENOTDIR);
    }
    // Every folder below the drive's own folder, top down.
    const std::string& native = resolved->Native;
    // Creation starts at the first component after the drive's root, so the root itself is never
    // made; with no root, it starts after the leading '/'. Example: Root "/srv/c" and Native
    // "/srv/c/a/b" make "/srv/c/a" and then "/srv/c/a/b".
    size_t start = resolved->Root.empty() ? 1 : resolved->Root.size() + 1;
    while (start <= native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) {
            end = native.size();
        }
        std::string prefix = native.substr(0, end);
        start = end + 1;
        if (mkdir(prefix.c_str(), 0777) == 0) {
            SyncFolder(ParentOf(prefix));
        } else if (errno != EEXIST) {
            return Failed(errno);
        }
    }
    return Succeeded();
}

bool RemoveDir(std::string_view folder) {
    auto resolved = TryResolve(folder);
    if (!resolved) {
        return false;
    }
    // A drive's root folder is refused with EBUSY instead of being removed, even when it is empty.
    if (resolved->Native == resolved->Root) {
        return Failed(EBUSY); // a drive's root stays
    }
    if (rmdir(resolved->Native.c_str()) != 0) {
        return Failed(errno);
    }
    SyncFolder(ParentOf(resolved->Native));
    return Succeeded();
}

bool FileAge(std::string_view fileName, TDateTime& age) {
    auto found = ResolveExisting(fileName);
    if (!found) {
        return false;
    }
    // Works for folders too; only the modification time is read.
    age = TFileTime::ToDateTime(found->info.st_mtim);
    return Succeeded();
}

int FileSetDate(std::string_view fileName, TDateTime age) {
    auto found = ResolveExisting(fileName);
    if (!found) {
        return lastError;
    }
    const struct stat& info = found->info;
    const std::string& native = found->path.Native;
    if (S_ISDIR(info.st_mode) || IsReadOnly(info)) {
        return FailCode(EACCES); // the date is set through a write open
    }
    // UTIME_OMIT leaves the access time alone, so only the modification time is set.
    timespec times[2] = {{0, UTIME_OMIT}, TFileTime::FromDateTime(age)};
    if (utimensat(AT_FDCWD, native.c_str(), times, 0) != 0) {
        return FailCode(errno);
    }
    Succeeded();
    return 0;
}

int FileGetAttr(std::string_view fileName) {
    auto found = ResolveExisting(fileName);
    if (!found) {
        return -1;
    }
    const struct stat& info = found->info;
    // Every entry that is not a folder is reported with faArchive, since there is no archive bit
    // to read here.
    int attr = S_ISDIR(info.st_mode) ? faDirectory : faArchive;
    if (IsReadOnly(info)) {
        attr |= faReadOnly;
    }
    std::string name = GivenLastName(found->path.Native);
    // Names starting with a dot count as hidden, except "." (too short) and "..".
    if (name.size() > 1 && name[0] == '.' && name != "..") {
        attr |= faHidden;
    }
    Succeeded();
    return attr;
}

int FileSetAttr(std::string_view fileName, int attr) {
    auto found = ResolveExisting(fileName);
    if (!found) {
        return lastError;
    }
    const struct stat& info = found->info;
    const std::string& native = found->path.Native;
    mode_t mode = info.st_mode & 07777;
    // Setting faReadOnly clears every write bit. Clearing it adds only the owner's write bit, and
    // only when no write bit was set. Example: mode 0444 without faReadOnly becomes 0644. Other
    // attribute bits are ignored.
    mode_t wanted =
        (attr & faReadOnly) != 0 ? (mode & ~0222) : (IsReadOnly(info) ? mode | 0200 : mode);
    // chmod is skipped when the mode would not change, so such a call succeeds without touching
    // the file.
    if (wanted != mode && chmod(native.c_str(), wanted) != 0) {
        return FailCode(errno);
    }
    Succeeded();
    return 0;
}

int64_t FileSizeOf(std::string_view fileName) {
    auto found = ResolveExisting(fileName);
    if (!found) {
        return -1;
    }
    if (S_ISDIR(found->info.st_mode)) {
        // A folder has no size here, so it gives -1 with ENOENT.
        Failed(ENOENT);
        return -1;
    }
    Succeeded();
    return found->info.st_size;
}

int64_t DiskFree(int drive) {
    auto stats = DriveStats(drive);
    // Free space is the blocks available to unprivileged users (f_bavail) times the fragment size;
    // -1 when the drive cannot be resolved or its statistics cannot be read.
    return stats ? static_cast<int64_t>(stats->f_bavail) * static_cast<int64_t>(stats->f_frsize)
                 : -1;
}

int64_t DiskSize(int drive) {
    auto stats = DriveStats(drive);
    return stats ? static_cast<int64_t>(stats->f_blocks) * static_cast<int64_t>(stats->f_frsize)
                 : -1;
}

std::string GetCurrentDir() {
    return TDriveMap::CurrentDir();
}

bool SetCurrentDir(std::string_view folder) {
    // Only an existing folder becomes current. It is stored in expanded form, so later relative
    // paths resolve against a full path.
    if (!DirectoryExists(folder)) {
        return false;
    }
    TDriveMap::SetCurrentDirUnchecked(ExpandFileName(folder));
    return Succeeded();
}

std::string ExpandFileName(std::string_view fileName) {
    // Native paths pass through unchanged; other paths are made absolute against the current
    // folder.
    if (TWinPath::IsNative(fileName)) {
        return std::string(fileName);
    }
    std::string expanded = TWinPath::Parse(fileName, GetCurrentDir()).ToString();
    // A trailing delimiter on the input is carried over to the result.
    bool trailing = fileName.back() == '\\' || fileName.back() == '/';
    return trailing ? IncludeTrailingBackslash(expanded) : expanded;
}

std::string GetTempPath() {
    auto configured = TMachineConfig::Current()->Value("TEMP");
    // TEMP in the machine configuration names the folder; without it, "C:\TEMP" is used. The
    // folder is created if it is missing.
    std::string folder = configured ? *configured : "C:\\TEMP";
    if (!ForceDirectories(folder)) {
        throw EOSError(
            EOSError::Describe("Cannot create the temporary folder", folder, GetLastError()),
            GetLastError());
    }
    return IncludeTrailingBackslash(folder);
}

std::string GetTempFileName(std::string_view folder, std::string_view prefix) {
    // Names are the folder, up to three characters of prefix, four hex digits and ".tmp".
    std::string start = IncludeTrailingBackslash(folder) + std::string(prefix.substr(0, 3));
    // The starting number mixes the process id, the time and a stack address, so concurrent
    // callers tend to start at different names. The attempts then count up through all 65536
    // four-digit suffixes.
    auto unique = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)) ^
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(&start) >> 4);
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X",
                      (unique + static_cast<unsigned>(attempt)) & 0xFFFF);
        std::string name = start + digits + ".tmp";
        try {
            // CreateNew fails with EEXIST on a name already taken, so the next number is tried;
            // any other failure propagates. The file is left created for the caller.
            TFileStream::CreateNew(name).Flush();
            return name;
        } catch (const EOSError& e) {
            if (e.ErrorCode() != EEXIST) {
                throw;
            }
        }
    }
    throw EOSError(EOSError::Describe("No free temporary file name in", folder, EEXIST), EEXIST);
}

void FlushFolder(std::string_view folder) {
    std::string native = NativePath(folder);
    // Unlike SyncFolder, a failure here throws, carrying the errno from open or fsync.
    int handle = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0 || fsync(handle) != 0) {
        int code = errno;
        if (handle >= 0) {
            close(handle);
        }
        throw EOSError(EOSError::Describe("Cannot flush the folder", folder, code), code);
    }
    close(handle);
}

std::string NativePath(std::string_view path) {
    // Unlike TryResolve, errors from the resolver propagate here as exceptions.
    return TDriveMap::Current()->Resolve(path).Native;
}
