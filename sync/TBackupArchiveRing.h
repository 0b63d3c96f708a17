#pragma once

#include <string>

// The archive of the card's backup database on drive E:: the current archive
// "KestCardBackup.adb" and the numbered archives "KestCardBackup0.adb" to
// "KestCardBackup20.adb". In steady state 20 of the 21 numbers are in use; each
// archiving moves the current archive into the free number, deletes the archive
// after it (the oldest) and copies the backup database in as the new current
// archive, so the free number walks forward by one, from 20 back to 0.
class TBackupArchiveRing {
public:
    static constexpr int kHighestNumber = 20;

    explicit TBackupArchiveRing(std::string folder = "e:\\Archive",
                                std::string baseName = "KestCardBackup",
                                std::string extension = "adb");

    // Archives `backupFile`. True when the new current archive was copied, or
    // when the archive folder cannot be made (nothing to archive into). False,
    // with the system's reason, when the copy failed or the current archive
    // could not be moved out of the way: the archives are then left as they
    // were. A backup file that cannot be read raises EFOpenError.
    bool Rotate(const std::string& backupFile, std::string& reason) const;

    // "e:\Archive\KestCardBackup.adb" and "e:\Archive\KestCardBackup<k>.adb".
    std::string Current() const;
    std::string Numbered(int k) const;

private:
    bool MoveCurrentAndCopy(const std::string& backupFile, int k, std::string& reason,
                            bool dropNext = true) const;
    int OldestNumbered() const;

    std::string folder_;
    std::string baseName_;
    std::string extension_;
};
