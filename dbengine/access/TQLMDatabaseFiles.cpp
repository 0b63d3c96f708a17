/*
 * Handles a database file and its rollback journal as one set: journal naming, existence,
 * deletion, choosing a free name, moving a set aside and swapping a rebuilt file in. Failures come
 * back as false with a reason string; Delete catches std::exception, and SwapIn catches it around
 * the swap. SetAside deletes the target set and then moves the file and the journal; SwapIn keeps
 * the old file open exclusively while its journal is cleared and the new file replaces it.
 */
#include "dbengine/access/TQLMDatabaseFiles.h"

#include "dbengine/storage/TQLMRollbackJournal.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

#include <exception>
#include <optional>

std::string TQLMDatabaseFiles::JournalName(const std::string& file) {
    return TQLMRollbackJournal::JournalName(file);
}

bool TQLMDatabaseFiles::AnyExists(const std::string& file) {
    return FileExists(file) || FileExists(JournalName(file));
}

bool TQLMDatabaseFiles::Delete(const std::string& file, std::string& reason) noexcept {
    try {
        // The file goes first and the journal second; the loop stops at the first failure, so a
        // file that cannot be deleted keeps its journal too.
        for (const std::string& name : {file, JournalName(file)}) {
            // A name that is not there is skipped, so a missing set counts as deleted.
            if (FileExists(name) && !DeleteFile(name)) {
                reason = "cannot delete " + name + ": " + SysErrorMessage(GetLastError());
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        // A name that cannot be used names no file to delete.
        reason = e.what();
        return false;
    }
}

void TQLMDatabaseFiles::Delete(const std::string& file) noexcept {
    std::string reason;
    Delete(file, reason);
}

std::string TQLMDatabaseFiles::FreeName(const std::function<std::string(int)>& make) {
    // Counting starts at 1 with no upper bound; a name counts as taken when either the file or its
    // journal exists.
    for (int n = 1;; ++n) {
        std::string name = make(n);
        if (!AnyExists(name))
            return name;
    }
}

bool TQLMDatabaseFiles::SetAside(const std::string& file, const std::string& target,
                                 std::string& reason) {
    // The set there goes whole, so that no part of it stays beside the new one.
    std::string why;
    // When the old target set cannot go, nothing has been moved yet.
    if (!Delete(target, why)) {
        reason = "the set there before " + why;
        return false;
    }
    // A missing file is skipped and its journal still moves; if the journal move fails, the file
    // is already at target.
    if (FileExists(file) && !ReplaceFile(file, target)) {
        reason = "cannot be renamed to " + target + ": " + SysErrorMessage(GetLastError());
        return false;
    }
    const std::string journal = JournalName(file);
    if (FileExists(journal) && !ReplaceFile(journal, JournalName(target))) {
        reason = "its rollback journal cannot be renamed to " + JournalName(target) + ": " +
                 SysErrorMessage(GetLastError());
        return false;
    }
    return true;
}

bool TQLMDatabaseFiles::SwapIn(const std::string& newFile, const std::string& file,
                               std::string& reason) {
    try {
        std::optional<TFileStream> hold;
        // The exclusive hold is released when the try block ends, before the new file's journal is
        // cleaned up.
        if (FileExists(file))
            hold.emplace(file, fmOpenRead | fmShareExclusive);
        const std::string journal = JournalName(file);
        if (FileExists(journal)) {
            // An empty journal is deleted; a non-empty one stops the swap before anything changes.
            if (FileSizeOf(journal) != 0) {
                reason = "its rollback journal holds a commit to undo";
                return false;
            }
            if (!DeleteFile(journal)) {
                reason = SysErrorMessage(GetLastError());
                return false;
            }
        }
        if (!ReplaceFile(newFile, file)) {
            reason = SysErrorMessage(GetLastError());
            return false;
        }
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
    // The new file's journal was emptied when it was closed; what is left
    // of it would only lie beside nothing.
    try {
        // A leftover new journal that cannot be deleted does not change the true result.
        const std::string newJournal = JournalName(newFile);
        if (FileExists(newJournal))
            DeleteFile(newJournal);
    } catch (const std::exception&) {
        // The swap is made; a leftover only takes room.
    }
    return true;
}
