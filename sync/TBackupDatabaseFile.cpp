#include "sync/TBackupDatabaseFile.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/storage/TQLMRollbackJournal.h"
#include "platform/os/FileSystem.h"
#include "sync/TDataModuleCardSync.h"

#include <exception>

namespace {

std::string JournalOf(const std::string& file) {
    return TQLMRollbackJournal::JournalName(file);
}

void DeleteWithJournal(const std::string& file) {
    for (const std::string& name : {file, JournalOf(file)})
        if (FileExists(name))
            DeleteFile(name);
}

// The first of "<file>.unusable", "<file>.unusable-2", ... that is free,
// with its journal's name.
std::string FreeAsideName(const std::string& file) {
    const std::string base = file + ".unusable";
    std::string name = base;
    for (int n = 2; FileExists(name) || FileExists(JournalOf(name)); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

} // namespace

TBackupDatabaseFile::TBackupDatabaseFile(TQLMDatabase& database)
    : database_(database), file_(database.DatabaseFileName()), aside_(file_ + ".new") {}

std::string TBackupDatabaseFile::Prepare() {
    // A run cut off while it made the file.
    DeleteWithJournal(aside_);
    std::string note;
    if (FileExists(file_)) {
        if (!HoldsDatabase())
            note = SetAside("holds no database (" + std::to_string(FileSizeOf(file_)) + " bytes)");
    } else if (FileExists(JournalOf(file_))) {
        // An empty journal holds nothing to play back.
        if (FileSizeOf(JournalOf(file_)) == 0)
            DeleteFile(JournalOf(file_));
        else
            note = SetAside("is missing but its rollback journal is there");
    }
    if (!FileExists(file_))
        MakeWhole();
    return note;
}

bool TBackupDatabaseFile::HoldsDatabase() const {
    TQLMLocalSession handle;
    handle.DatabaseFileName = file_;
    try {
        return handle.DatabaseFileExists();
    } catch (const std::exception&) {
        return true;
    }
}

// The file and its journal go aside together, so that the journal is never
// played back into the file made anew.
std::string TBackupDatabaseFile::SetAside(const std::string& what) {
    const std::string target = FreeAsideName(file_);
    if (FileExists(file_) && !RenameFile(file_, target))
        throw ECardSyncError("The backup file " + file_ + " " + what +
                             " and cannot be set aside: " + SysErrorMessage(GetLastError()));
    if (FileExists(JournalOf(file_)) && !RenameFile(JournalOf(file_), JournalOf(target)))
        throw ECardSyncError("The rollback journal of the backup file " + file_ +
                             " cannot be set aside: " + SysErrorMessage(GetLastError()));
    return "the backup file " + file_ + " " + what + ": set aside as " + target + " and made anew";
}

void TBackupDatabaseFile::MakeWhole() {
    database_.SetDatabaseFileName(aside_);
    try {
        database_.CreateDatabase();
    } catch (...) {
        database_.SetDatabaseFileName(file_);
        DeleteWithJournal(aside_);
        throw;
    }
    database_.SetDatabaseFileName(file_);
    if (!RenameFile(aside_, file_)) {
        const int error = GetLastError();
        DeleteWithJournal(aside_);
        throw ECardSyncError("The backup file " + file_ +
                             " cannot be put in place: " + SysErrorMessage(error));
    }
    DeleteWithJournal(aside_);
}
