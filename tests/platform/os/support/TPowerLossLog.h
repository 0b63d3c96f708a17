#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the disk has not been promised yet: every change of a file since its
// last sync, with the bytes it replaced, so that a power loss can be played
// over the files afterwards. Then each change since the file's last sync is
// kept, lost or kept in part, one 512-byte sector of the file at a time, as
// a drop pattern decides, independently per file: a lost write, a torn one
// and writes that reached the disk in another order all look like that.
//
// Files are native paths. A file layer calls Write and Resize before it
// makes the change (the log reads what the change replaces) and Synced
// after a sync of the file, or when a file was made anew and put on the
// medium with its folder entry. A layer that models a system whose failed
// sync drops what it could not write (the pages are marked clean, so no
// later sync writes them) calls SyncFailed after such a sync: the changes it
// should have carried never reach the medium, while the file as read still
// holds them; Evict after it models a system that also forgets those pages
// (it needed their memory): the file as read holds what the medium does.
class TPowerLossLog {
public:
    static constexpr int64_t kSector = 512;
    // Drop patterns: 0 loses every unsynced change, 1 keeps every one (a
    // crash of the process, not of the machine), 2 keeps every write and
    // loses every change of a size (data that reached the disk before the
    // file's length did), any other keeps each change of a size and each
    // sector written with even odds, drawn from the pattern and the file's
    // name.
    static constexpr uint32_t kLoseAll = 0;
    static constexpr uint32_t kKeepAll = 1;
    static constexpr uint32_t kKeepWritesOnly = 2;
    static constexpr uint32_t kFirstRandom = 3;

    void Write(const std::string& path, int64_t position, const void* bytes, int64_t count);
    void Resize(const std::string& path, int64_t size);
    void Synced(const std::string& path);
    void SyncFailed(const std::string& path);
    // Every range written by a change lost to a failed sync reads, in the
    // file, as the medium holds it: the file at its last sync with the
    // changes synced since (zeros past their end); the file keeps its size.
    void Evict(const std::string& path);

    // Changes not yet synced nor lost to a failed sync, over all files.
    int64_t Unsynced() const;
    // Puts the files (closed by now) as the power loss leaves them, and
    // forgets the changes.
    void LosePower(uint32_t pattern);

private:
    // Where a change stands with the medium: kept or not as the drop
    // pattern decides, lost to a failed sync, or put there by a later sync.
    enum class TFate { Pending, Lost, Durable };
    struct TChange {
        TFate Fate = TFate::Pending;
        bool Resize = false;
        int64_t Position = 0;       // of a write; the new size of a size change
        std::vector<uint8_t> Bytes; // written
        int64_t OldSize = 0;
        std::vector<uint8_t> Replaced; // from Position on, as the file held them
    };
    using TChanges = std::vector<TChange>;

    static void Undo(int fd, const TChanges& changes);
    static void Replay(int fd, const TChanges& changes, uint32_t pattern, const std::string& path);

    std::map<std::string, TChanges> files_;
};
