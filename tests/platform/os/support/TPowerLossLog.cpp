/*
 * Keeps, per file path, the changes made since the file's last clean sync, each with the size and
 * bytes it replaced, read from the file before the change. Synced and SyncFailed move changes
 * between the fates Pending, Lost and Durable. Evict rewrites lost ranges in the file to what the
 * medium holds. LosePower first walks each file's list backwards with Undo, to get the file as
 * last synced. It then walks forwards with Replay, which keeps or drops each change, sector by
 * sector for writes, as the drop pattern and a per-file random stream decide.
 */
#include "tests/platform/os/support/TPowerLossLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error("power loss log: " + what + " " + path + ": " + std::strerror(errno));
}

// Closes the descriptor when it goes.
class TDescriptor {
public:
    // O_CLOEXEC keeps the descriptor out of programs that a forked child execs. A failed open
    // leaves fd_ negative, and callers check Get() and throw.
    TDescriptor(const std::string& path, int flags)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~TDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

int64_t SizeOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw std::runtime_error(std::string("power loss log: fstat: ") + std::strerror(errno));
    return status.st_size;
}

// The file's bytes in [from, to), as far as it holds them.
std::vector<uint8_t> ReadRange(int fd, int64_t from, int64_t to) {
    std::vector<uint8_t> bytes;
    // The range is clamped to the current size, since bytes past the end are not there to be
    // replaced. Example: a 1000-byte file and the range [950, 1050) give 50 bytes.
    const int64_t end = std::min(to, SizeOf(fd));
    if (end <= from)
        return bytes;
    bytes.resize(static_cast<size_t>(end - from));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(from) + static_cast<off_t>(done));
        // A read of 0 or an error ends the loop, and the vector is cut to what was read.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void WriteRange(int fd, int64_t position, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, bytes + done, count - done,
                                   static_cast<off_t>(position) + static_cast<off_t>(done));
        if (n <= 0)
            throw std::runtime_error(std::string("power loss log: pwrite: ") +
                                     std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

void SetSize(int fd, int64_t size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        throw std::runtime_error(std::string("power loss log: ftruncate: ") + std::strerror(errno));
}

uint32_t NameHash(const std::string& path) {
    // A 32-bit hash of the path's bytes, so each file draws a different random stream under the
    // same pattern.
    uint32_t hash = 2166136261u;
    for (unsigned char c : path)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

} // namespace

void TPowerLossLog::Write(const std::string& path, int64_t position, const void* bytes,
                          int64_t count) {
    // This must run before the write lands, because the file is read for the bytes the change will
    // replace. Example: writing 100 bytes at 950 into a 1000-byte file records OldSize 1000 and 50
    // replaced bytes.
    TDescriptor file(path, O_RDONLY);
    if (file.Get() < 0)
        Fail("cannot read", path);
    TChange change;
    change.Position = position;
    const auto* from = static_cast<const uint8_t*>(bytes);
    change.Bytes.assign(from, from + count);
    change.OldSize = SizeOf(file.Get());
    change.Replaced = ReadRange(file.Get(), position, position + count);
    files_[path].push_back(std::move(change));
}

void TPowerLossLog::Resize(const std::string& path, int64_t size) {
    TDescriptor file(path, O_RDONLY);
    if (file.Get() < 0)
        Fail("cannot read", path);
    TChange change;
    change.Resize = true;
    // Example: shrinking 1000 bytes to 600 keeps bytes 600 to 999 as Replaced. Growing to 1500
    // records none, and Undo's truncation to OldSize takes the growth back.
    change.Position = size;
    change.OldSize = SizeOf(file.Get());
    change.Replaced = ReadRange(file.Get(), size, change.OldSize);
    files_[path].push_back(std::move(change));
}

// Changes lost to a failed sync stay in the log, and with them every change
// before the next one: the power loss undoes the file to where it stood
// before the first, and plays the others again.
void TPowerLossLog::Synced(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end())
        return;
    TChanges& changes = found->second;
    // With no lost change, the medium now matches the file, so the file's whole log goes.
    // Otherwise the entries stay, with Pending ones turned Durable, so a power loss can still undo
    // to before the first lost change and put the durable ones back.
    if (std::none_of(changes.begin(), changes.end(),
                     [](const TChange& change) { return change.Fate == TFate::Lost; })) {
        files_.erase(found);
        return;
    }
    for (TChange& change : changes)
        if (change.Fate == TFate::Pending)
            change.Fate = TFate::Durable;
}

void TPowerLossLog::SyncFailed(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end())
        return;
    // Only Pending changes turn Lost; Durable ones stay durable.
    for (TChange& change : found->second)
        if (change.Fate == TFate::Pending)
            change.Fate = TFate::Lost;
}

void TPowerLossLog::Evict(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end())
        return;
    const TChanges& changes = found->second;
    TDescriptor file(path, O_RDWR);
    if (file.Get() < 0)
        Fail("cannot open", path);
    const int64_t size = SizeOf(file.Get());
    // The medium: the file as read, taken back to its last sync, then the
    // changes that reached the medium since.
    std::vector<uint8_t> medium = ReadRange(file.Get(), 0, size);
    const auto put = [&medium](int64_t position, const std::vector<uint8_t>& bytes) {
        const size_t end = static_cast<size_t>(position) + bytes.size();
        if (medium.size() < end)
            medium.resize(end);
        std::copy(bytes.begin(), bytes.end(), medium.begin() + position);
    };
    // Undoing in reverse gives the file as it stood at its last clean sync. put may extend the
    // vector past OldSize, and the resize trims it back.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        put(change->Position, change->Replaced);
        medium.resize(static_cast<size_t>(change->OldSize));
    }
    // Every size change is applied here whatever its fate, but only durable writes; pending writes
    // are left out of the medium.
    for (const TChange& change : changes) {
        if (change.Resize)
            medium.resize(static_cast<size_t>(change.Position));
        else if (change.Fate == TFate::Durable)
            put(change.Position, change.Bytes);
    }
    for (const TChange& change : changes) {
        if (change.Resize || change.Fate != TFate::Lost)
            continue;
        const int64_t from = change.Position;
        // Only the part inside the file's current size is rewritten, so the file keeps its size.
        // Bytes the medium does not reach stay zero in held.
        const int64_t end = std::min(size, from + static_cast<int64_t>(change.Bytes.size()));
        if (end <= from)
            continue;
        std::vector<uint8_t> held(static_cast<size_t>(end - from), 0);
        const int64_t known = std::min(end, static_cast<int64_t>(medium.size()));
        if (known > from)
            std::copy(medium.begin() + from, medium.begin() + known, held.begin());
        WriteRange(file.Get(), from, held.data(), held.size());
    }
}

int64_t TPowerLossLog::Unsynced() const {
    int64_t count = 0;
    for (const auto& [path, changes] : files_)
        count += std::count_if(changes.begin(), changes.end(),
                               [](const TChange& change) { return change.Fate == TFate::Pending; });
    return count;
}

// Back to the file as it was at its last sync.
void TPowerLossLog::Undo(int fd, const TChanges& changes) {
    // Reverse order lets each change restore the state it saw, so later changes must be gone
    // first. Writing the replaced bytes and then truncating to OldSize also removes whatever a
    // write appended past the old end.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (!change->Replaced.empty())
            WriteRange(fd, change->Position, change->Replaced.data(), change->Replaced.size());
        SetSize(fd, change->OldSize);
    }
}

// The changes again: those synced, none lost, and each of the others as
// the pattern keeps it.
void TPowerLossLog::Replay(int fd, const TChanges& changes, uint32_t pattern,
                           const std::string& path) {
    // The same pattern and path always give the same draws, so a failing run repeats.
    std::seed_seq seed{pattern, NameHash(path)};
    std::mt19937 random(seed);
    const auto keep = [&](const TChange& change) {
        // Durable changes are always kept and lost ones always dropped, under every pattern; only
        // Pending changes follow the pattern.
        if (change.Fate != TFate::Pending)
            return change.Fate == TFate::Durable;
        if (pattern < kFirstRandom)
            return pattern == kKeepAll || (pattern == kKeepWritesOnly && !change.Resize);
        // There is one draw per call, so a random pattern decides each size change and each sector
        // piece of a write on its own.
        return (random() & 1u) != 0;
    };
    for (const TChange& change : changes) {
        if (change.Resize) {
            if (keep(change))
                SetSize(fd, change.Position);
            continue;
        }
        const int64_t end = change.Position + static_cast<int64_t>(change.Bytes.size());
        for (int64_t at = change.Position; at < end;) {
            // Writes are cut at 512-byte boundaries. Example: 1000 bytes at 300 give the pieces
            // [300, 512), [512, 1024) and [1024, 1300), each kept or dropped alone.
            const int64_t next = std::min(end, (at / kSector + 1) * kSector);
            if (keep(change))
                WriteRange(fd, at, change.Bytes.data() + (at - change.Position),
                           static_cast<size_t>(next - at));
            at = next;
        }
    }
}

void TPowerLossLog::LosePower(uint32_t pattern) {
    for (const auto& [path, changes] : files_) {
        TDescriptor file(path, O_RDWR);
        if (file.Get() < 0)
            Fail("cannot open", path);
        Undo(file.Get(), changes);
        // Undo runs on each file just before its Replay. A file that cannot be opened throws
        // before the log is cleared.
        Replay(file.Get(), changes, pattern, path);
    }
    files_.clear();
}
