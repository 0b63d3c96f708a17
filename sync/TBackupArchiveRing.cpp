#include "sync/TBackupArchiveRing.h"

#include "core/FileUtils.h"
#include "platform/os/FileSystem.h"
#include "sync/SyncFileUtils.h"

TBackupArchiveRing::TBackupArchiveRing(std::string folder, std::string baseName,
                                       std::string extension)
    : folder_(std::move(folder)), baseName_(std::move(baseName)), extension_(std::move(extension)) {
}

std::string TBackupArchiveRing::Current() const {
    return folder_ + "\\" + baseName_ + "." + extension_;
}

std::string TBackupArchiveRing::Numbered(int k) const {
    return folder_ + "\\" + baseName_ + std::to_string(k) + "." + extension_;
}

// Moves the current archive to number k, copies the backup in as the new
// current archive and, when that worked, deletes the archive after k (the
// oldest), which becomes the free number.
// The current archive moves only once the new one is complete beside it, so
// a failed copy leaves the ring as it was.
bool TBackupArchiveRing::MoveCurrentAndCopy(const std::string& backupFile, int k,
                                            std::string& reason, bool dropNext) const {
    // A current archive that cannot be moved would be overwritten by the copy:
    // keep it and report the failure instead.
    const bool copied = CopyFileWhole(backupFile, Current(), reason,
                                      [&] { return RenameFile(Current(), Numbered(k)); });
    if (copied && dropNext) {
        DeleteFile(Numbered(k == kHighestNumber ? 0 : k + 1));
    }
    return copied;
}

// The numbered archive with the oldest file date (the lowest number among
// equals): every copy takes the date of its archiving and a rename keeps it.
int TBackupArchiveRing::OldestNumbered() const {
    int oldest = 0;
    TDateTime oldestAge = 0.0;
    for (int k = 0; k <= kHighestNumber; ++k) {
        TDateTime age = 0.0;
        if (FileAge(Numbered(k), age) && (k == 0 || age < oldestAge)) {
            oldest = k;
            oldestAge = age;
        }
    }
    return oldest;
}

bool TBackupArchiveRing::Rotate(const std::string& backupFile, std::string& reason) const {
    reason.clear();
    ForceDirectories(folder_);
    if (!DirectoryExists(folder_)) {
        return true;
    }
    if (!FileExists(Current())) {
        return CopyFileWhole(backupFile, Current(), reason);
    }
    int lowest = 0;
    int highest = -1;
    FindNumberedFileRange(folder_, baseName_, extension_, lowest, highest);
    const int last = highest >= kHighestNumber ? kHighestNumber : highest;
    for (int k = 0; k <= last; ++k) {
        if (!FileExists(Numbered(k))) {
            return MoveCurrentAndCopy(backupFile, k, reason);
        }
    }
    if (highest < kHighestNumber) {
        const int next = highest + 1;
        return MoveCurrentAndCopy(backupFile, next, reason, next == kHighestNumber);
    }
    // Every number is in use (an earlier copy failed after its move): the oldest
    // archive gives up its number, so the newest one, the current archive, is
    // kept and the ring is back to one free number.
    const int oldest = OldestNumbered();
    DeleteFile(Numbered(oldest));
    return MoveCurrentAndCopy(backupFile, oldest, reason);
}
