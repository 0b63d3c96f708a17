#pragma once

#include <string>

// A mark beside the backup file ("<file>.clean") that says the run which
// last wrote the backup ended every write well, and which file it left:
// the file's identity, size and time of last change. A start that finds the
// mark, and the backup file as the mark describes it, need not read every
// backup table to know that each reads whole. The mark goes (durably)
// before a run writes anything, so a run cut off by a crash, a kill or a
// power loss leaves none, and a run that meets an error writes none; any
// change to the file afterwards, by whatever program, makes the mark
// describe another file.
class TBackupCleanMark {
public:
    // For the backup file `backupFile` (a Windows-form path).
    explicit TBackupCleanMark(std::string backupFile);

    // Whether the mark is there and describes the backup file as it is.
    bool Holds() const;
    // Removes the mark; false when it stays.
    bool Remove() noexcept;
    // Marks the backup file as it is now, once the clock has moved past its
    // last change (so that a change within the same clock tick is told
    // apart). A mark that cannot be written is simply missing next time.
    void Set();

    const std::string& BackupFile() const noexcept { return backup_; }
    const std::string& FileName() const noexcept { return mark_; }

private:
    // "<device> <inode> <size> <seconds> <nanoseconds>" of the backup file,
    // "" when it cannot be read.
    std::string Identity() const;

    std::string backup_;
    std::string mark_;
    std::string written_; // the identity last written by this object
};
