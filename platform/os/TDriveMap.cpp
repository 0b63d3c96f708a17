/*
 * Turns Windows-form paths into Linux paths and back, through a map of drive letters to folders
 * taken from a TMachineConfig. Resolve parses a path with TWinPath and gets the drive's real
 * folder from RootOf. It then walks the names one folder at a time, using FindEntry for a
 * case-blind match and CheckLink to refuse symbolic links whose targets leave the drive's folder.
 * ToWindows goes the other way, picking the mapped folder with the longest real path that holds
 * the given path. One mutex guards the shared map and the current folder behind Current and
 * CurrentDir.
 */
#include "platform/os/TDriveMap.h"

#include "platform/os/EOSError.h"
#include "platform/os/TFileNameText.h"
#include "platform/os/TWinPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Resolves every link and each "." and ".." with realpath, giving none when any part is missing or
// cannot be reached; the unique_ptr frees the buffer realpath allocates.
std::optional<std::string> RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return std::nullopt;
    }
    return std::string(real.get());
}

// Inside means equal to root or below it by whole names: with root "/data", "/data/x" is inside
// but "/database" is not, because the byte after the prefix must be '/'. Root "/" holds
// everything.
bool IsInside(const std::string& path, const std::string& root) {
    if (root == "/") {
        return true;
    }
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// "/a/b/../c" -> "/a/c", lexically.
std::string LexicalNormal(const std::string& path) {
    // Splits on '/', drops empty names and ".", and lets ".." remove the last kept name; a ".." at
    // the top is dropped, so "/../x" gives "/x". The result always starts with '/', even for a
    // relative input.
    std::vector<std::string> names;
    size_t start = 0;
    // The <= lets the loop take the name after the last slash; for a trailing '/', the last pass
    // sees an empty name and skips it.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (!names.empty()) {
                names.pop_back();
            }
            continue;
        }
        names.push_back(name);
    }
    std::string result;
    for (const auto& name : names) {
        result += "/" + name;
    }
    return result.empty() ? "/" : result;
}

// Avoids a double slash under the root: Join("/", "x") is "/x", Join("/d", "x") is "/d/x".
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The on-disk spelling of `name` (Windows-1252) inside `folder`; none when absent.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name) {
    // The exact spelling is tried first with one lstat, so the folder is read only when that
    // fails; lstat also counts a dangling link as present.
    std::string utf8 = TFileNameText::ToUtf8(name);
    struct stat info {};
    if (lstat(Join(folder, utf8).c_str(), &info) == 0) {
        return utf8;
    }
    struct CloseDir {
        void operator()(DIR* dir) const { closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    // Among several names that fold to the same text, the smallest in byte order wins, so the
    // result does not depend on readdir's order. UTF-8 names that Windows-1252 cannot spell never
    // match.
    std::optional<std::string> best;
    while (dirent* entry = readdir(dir.get())) {
        std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") {
            continue;
        }
        auto asWindows = TFileNameText::FromUtf8(candidate);
        if (asWindows && TFileNameText::SameText(*asWindows, name) &&
            (!best || candidate < *best)) {
            best = candidate;
        }
    }
    return best;
}

// Throws EInvalidPath with code EXDEV; the message names the path as given and the drive letter.
[[noreturn]] void Escapes(std::string_view path, char drive) {
    throw EInvalidPath("Invalid path \"" + std::string(path) + "\": a link leads outside drive " +
                           std::string(1, drive) + ":",
                       EXDEV);
}

// Refuses a symbolic link at `link` (inside `folder`) whose target leaves `root`.
void CheckLink(const std::string& link, const std::string& folder, const std::string& root,
               std::string_view path, char drive) {
    // A link whose target exists is judged by its fully resolved target, which also follows chains
    // of links.
    if (auto target = RealPath(link)) {
        if (!IsInside(*target, root)) {
            Escapes(path, drive);
        }
        return;
    }
    // A dangling link: judge where it points by its text.
    char buffer[PATH_MAX];
    // One byte of the buffer is kept back, and since readlink adds no terminator, n gives the
    // length; when readlink fails the link is not refused.
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) {
        return;
    }
    std::string text(buffer, static_cast<size_t>(n));
    std::string base = RealPath(folder).value_or(folder);
    // A relative target counts from the link's folder, taken as a real path when it resolves: a
    // link in /d/sub reading "../../x" gives "/d/sub/../../x", which normalises to "/x" and is
    // refused for root "/d".
    std::string target = LexicalNormal(text[0] == '/' ? text : base + "/" + text);
    if (!IsInside(target, root)) {
        Escapes(path, drive);
    }
}

// Falls back to "/" when getcwd fails, for example when the folder name is longer than PATH_MAX.
std::string ProcessWorkingDir() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

} // namespace

// folders_ is written only here, so later calls only read it and one TDriveMap can be handed out
// to many callers through Current().
TDriveMap::TDriveMap(const TMachineConfig& config) {
    for (char drive : config.Drives()) {
        folders_[drive] = *config.DriveFolder(drive);
    }
}

bool TDriveMap::IsMapped(char drive) const {
    return Folder(drive).has_value();
}

std::optional<std::string> TDriveMap::Folder(char drive) const {
    // Letters are looked up in upper case, so 'd' and 'D' name the same drive.
    if (drive >= 'a' && drive <= 'z') {
        drive = static_cast<char>(drive - 'a' + 'A');
    }
    auto found = folders_.find(drive);
    if (found == folders_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The letters come out in the map's sorted order.
std::vector<char> TDriveMap::Drives() const {
    std::vector<char> drives;
    for (const auto& entry : folders_) {
        drives.push_back(entry.first);
    }
    return drives;
}

std::string TDriveMap::RootOf(char drive, std::string_view path) const {
    auto folder = Folder(drive);
    if (!folder) {
        throw EDriveNotMapped("Drive " + std::string(1, drive) + ": does not exist (path \"" +
                                  std::string(path) + "\")",
                              ENOENT);
    }
    // The folder's real path becomes the root, so link checks compare against fully resolved
    // names; a drive folder that is itself a link still works.
    auto root = RealPath(*folder);
    struct stat info {};
    // A folder that does not resolve, cannot be stat'ed or is not a folder counts as not ready;
    // the exception type tells it apart from an unmapped letter.
    if (!root || stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw EOSError("Drive " + std::string(1, drive) + ": is not ready (its folder " + *folder +
                           " is missing; path \"" + std::string(path) + "\")",
                       ENOENT);
    }
    return *root;
}

TResolvedPath TDriveMap::Resolve(std::string_view path) const {
    return Resolve(path, CurrentDir());
}

TResolvedPath TDriveMap::Resolve(std::string_view path, std::string_view currentDir) const {
    TResolvedPath result;
    // Native paths skip the drive checks; Root stays empty and Exists comes from lstat, so a
    // dangling link counts as existing.
    if (TWinPath::IsNative(path)) {
        struct stat info {};
        result.Native = std::string(path);
        result.Windows = result.Native;
        result.Exists = lstat(result.Native.c_str(), &info) == 0;
        return result;
    }
    TWinPath parts = TWinPath::Parse(path, currentDir);
    const std::string root = RootOf(parts.Drive, path);
    std::string current = root;
    bool missing = false;
    // Names are walked from the root one at a time, so each link is checked before anything below
    // it is looked up. After the first missing name, the rest skip the disk and are appended in
    // UTF-8 as given: for D:\New\File.txt with New absent, Native ends in "/New/File.txt" and
    // Exists is false.
    for (const auto& name : parts.Names) {
        std::optional<std::string> found = missing ? std::nullopt : FindEntry(current, name);
        if (!found) {
            missing = true;
            current = Join(current, TFileNameText::ToUtf8(name));
            continue;
        }
        std::string next = Join(current, *found);
        struct stat info {};
        // Only symbolic links are checked; lstat looks at the link itself rather than its target.
        if (lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            CheckLink(next, current, root, path, parts.Drive);
        }
        current = next;
    }
    result.Native = current;
    result.Windows = parts.ToString();
    result.Exists = !missing;
    // Root is set only on this path; TFileSearch compares Native with it to recognise a drive's
    // root folder.
    result.Root = root;
    return result;
}

// A relative path counts from the process's Linux working folder, not from CurrentDir().
std::optional<std::string> TDriveMap::ToWindows(std::string_view nativePath) const {
    std::string path(nativePath);
    if (path.empty()) {
        return std::nullopt;
    }
    if (path[0] != '/') {
        path = ProcessWorkingDir() + "/" + path;
    }
    std::string real;
    // When the whole path does not exist, only its parent is resolved and the last name is kept as
    // written, so a file about to be created still maps. If the parent is missing too, the
    // lexically normalised path is used.
    if (auto whole = RealPath(path)) {
        real = *whole;
    } else {
        std::string normal = LexicalNormal(path);
        auto slash = normal.rfind('/');
        // slash is 0 for a name right under "/", such as "/x", whose parent is "/".
        auto parent = RealPath(slash == 0 ? "/" : normal.substr(0, slash));
        real = parent ? Join(*parent, normal.substr(slash + 1)) : normal;
    }
    char bestDrive = 0;
    std::string bestRoot;
    // The longest containing root wins: with C: at /srv and D: at /srv/d, the path /srv/d/f gives
    // rest "/f", then "f", and the result D:\f.
    for (const auto& [drive, folder] : folders_) {
        auto root = RealPath(folder);
        if (root && IsInside(real, *root) && (bestDrive == 0 || root->size() > bestRoot.size())) {
            bestDrive = drive;
            bestRoot = *root;
        }
    }
    if (bestDrive == 0) {
        return std::nullopt;
    }
    // For root "/" the leading slash is skipped by position; otherwise the rest starts with '/'
    // (or is empty at the root itself), and that slash is removed below.
    std::string rest = real.substr(bestRoot == "/" ? 1 : bestRoot.size());
    if (!rest.empty() && rest[0] == '/') {
        rest.erase(0, 1);
    }
    // A name Windows-1252 cannot spell gives no Windows form at all.
    auto names = TFileNameText::FromUtf8(rest);
    if (!names) {
        return std::nullopt;
    }
    for (char& c : *names) {
        if (c == '/') {
            c = '\\';
        }
    }
    // A path equal to the drive folder gives just the drive, as "D:\".
    return std::string{bestDrive, ':', '\\'} + *names;
}

std::optional<std::string> TDriveMap::ProgramPath() const {
    char buffer[PATH_MAX];
    // /proc/self/exe is the Linux link to the running program's file; readlink adds no terminator,
    // so n sets the length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    return ToWindows(std::string(buffer, static_cast<size_t>(n)));
}

namespace {
// currentLock guards the values below; currentConfig is kept only to notice when
// TMachineConfig::Current() hands out a different object.
std::mutex currentLock;
std::shared_ptr<const TMachineConfig> currentConfig;
std::shared_ptr<const TDriveMap> currentMap;
std::optional<std::string> currentDir;
} // namespace

std::shared_ptr<const TDriveMap> TDriveMap::Current() {
    // The config is fetched before the lock is taken and compared by pointer, so any new config
    // object rebuilds the map. Callers keep the map they got even after a rebuild.
    auto config = TMachineConfig::Current();
    std::lock_guard guard(currentLock);
    if (config != currentConfig) {
        currentMap = std::make_shared<const TDriveMap>(*config);
        currentConfig = config;
    }
    return currentMap;
}

std::string TDriveMap::CurrentDir() {
    {
        std::lock_guard guard(currentLock);
        if (currentDir) {
            return *currentDir;
        }
    }
    // The lock is not held while the program path is looked up, because Current() takes the same
    // lock and std::mutex is not recursive.
    std::string start = "C:\\";
    try {
        if (auto program = Current()->ProgramPath()) {
            auto slash = program->rfind('\\');
            // Keeps the program's folder: "D:\prog\skyrow32.exe" gives "D:\prog". When the last
            // backslash is at index 2, as in "D:\x.exe", the backslash is kept, giving "D:\".
            start = slash <= 2 ? program->substr(0, 3) : program->substr(0, slash);
        }
    } catch (const Exception&) {
        // A configuration that does not load leaves the default; its error shows on first use.
    }
    std::lock_guard guard(currentLock);
    // Another thread may have set the folder while the lock was released; its value wins over this
    // default.
    if (!currentDir) {
        currentDir = start;
    }
    return *currentDir;
}

void TDriveMap::SetCurrentDirUnchecked(std::string windowsFolder) {
    std::lock_guard guard(currentLock);
    currentDir = std::move(windowsFolder);
}
