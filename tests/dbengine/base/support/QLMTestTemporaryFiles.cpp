/*
 * Lists the files a process holds open by reading the links under /proc/<pid>/fd, and compares
 * each link's folder with the platform's temporary folder, normalised once and cached. Tests use
 * this to count temporary files left open, to tell whether a stream is a temporary file with no
 * name, and to read such a file's bytes through its descriptor.
 */
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"

#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "platform/os/FileSystem.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Where a descriptor leads: "<folder>/<name>", with " (deleted)" after a
// name that is gone.
std::string TargetOf(const fs::path& descriptor) {
    std::error_code error;
    const fs::path target = fs::read_symlink(descriptor, error);
    // A descriptor that closed after listing, or that isn't a link, gives an empty target, which
    // callers skip.
    return error ? std::string() : target.string();
}

// The folder as the system names it in a descriptor's target.
fs::path SystemName(const std::string& folder) {
    const fs::path name = fs::weakly_canonical(folder);
    // weakly_canonical resolves links so the path matches the kernel's; a trailing separator
    // leaves an empty filename, and parent_path then makes "/tmp/" compare like "/tmp".
    return name.has_filename() ? name : name.parent_path();
}

const fs::path& TemporaryFolder() {
    // Computed on first use only, so later changes to the temporary directory are not seen.
    static const fs::path folder = SystemName(NativePath(GetTemporaryDirectory()));
    return folder;
}

} // namespace

std::vector<std::string> FilesHeldIn(const std::string& folder, pid_t pid) {
    const fs::path in = folder.empty() ? TemporaryFolder() : SystemName(folder);
    std::vector<std::string> held;
    std::error_code gone; // the process ended meanwhile
    // Error-code overloads make a process that exits mid-listing end the loop instead of throwing,
    // and the files found so far are returned.
    for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", gone), end;
         !gone && entry != end; entry.increment(gone)) {
        const std::string target = TargetOf(entry->path());
        // Only files directly in the folder count, not files in subfolders; a deleted file's
        // target ends in " (deleted)", but its parent folder still matches.
        if (!target.empty() && fs::path(target).parent_path() == in)
            held.push_back(target);
    }
    return held;
}

int HeldTemporaryFiles() {
    return static_cast<int>(FilesHeldIn().size());
}

bool IsNamelessTemporaryFile(const TQLMFileStream& file) {
    struct stat info {};
    const std::string target = TargetOf("/proc/self/fd/" + std::to_string(file.Handle()));
    // A link count of 0 means no name leads to the file any more.
    return fstat(file.Handle(), &info) == 0 && info.st_nlink == 0 &&
           fs::path(target).parent_path() == TemporaryFolder();
}

std::string TemporaryFileBytes(const TQLMFileStream& file) {
    struct stat info {};
    if (fstat(file.Handle(), &info) != 0)
        return {};
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    // pread reads from offset 0 without moving the stream's file position; a short read shrinks
    // the result, and an error gives empty text.
    const ssize_t read = pread(file.Handle(), bytes.data(), bytes.size(), 0);
    bytes.resize(read < 0 ? 0 : static_cast<size_t>(read));
    return bytes;
}
