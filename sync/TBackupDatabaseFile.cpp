#include "sync/TBackupDatabaseFile.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMDatabaseFiles.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/storage/EQLMDamagedFile.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/rtl/StrUtils.h"
#include "sync/ErrorText.h"
#include "sync/TBackupMapCheck.h"
#include "sync/TBackupTableCheck.h"
#include "sync/TDataModuleCardSync.h"

#include <algorithm>
#include <exception>
#include <vector>

TBackupDatabaseFile::TBackupDatabaseFile(TQLMDatabase& database)
    : database_(database), file_(database.DatabaseFileName()), new_(file_ + ".new"),
      named_((database.DatabaseName() == TDataModuleCardSync::IntegrityDatabaseName
                  ? "integrity file "
                  : "backup file ") +
             file_) {}

std::string TBackupDatabaseFile::AsideName(const std::string& file) {
    return file + ".unusable";
}

std::string TBackupDatabaseFile::Prepare() {
    // A run cut off while it made the file.
    TQLMDatabaseFiles::Delete(new_);
    std::string note;
    const std::string journal = TQLMDatabaseFiles::JournalName(file_);
    if (FileExists(file_)) {
        if (!HoldsDatabase())
            note = SetAside("holds no database (" + std::to_string(FileSizeOf(file_)) + " bytes)");
        else if (const std::string why = UnreadableStructure(); !why.empty())
            note = SetAside("holds no database that opens (" + why + ")");
    } else if (FileExists(journal)) {
        // An empty journal holds nothing to play back.
        if (FileSizeOf(journal) == 0)
            DeleteFile(journal);
        else
            note = SetAside("is missing but its rollback journal is there");
    }
    if (!FileExists(file_))
        MakeWholeAfter(note);
    return note.empty() ? note : note + " and made anew";
}

std::string TBackupDatabaseFile::PrepareReadable() {
    const bool existed = FileExists(file_);
    const std::string note = Prepare();
    // A file made now holds nothing to check.
    if (!note.empty() || !existed)
        return note;
    const std::string damage = Damage();
    return damage.empty() ? note : MakeAnew(damage);
}

std::string TBackupDatabaseFile::Damage() {
    try {
        database_.Open();
    } catch (const std::exception&) {
        // A file another program holds, or a card that is write-protected
        // or fails: what the run's steps meet and say.
        return std::string();
    }
    std::string tables;
    try {
        for (const auto& [table, why] : TBackupTableCheck(database_).DamagedTables())
            tables += (tables.empty() ? "" : "; ") + table + ": " + why;
    } catch (const std::exception& e) {
        tables = std::string("its tables cannot be listed: ") + e.what();
    }
    std::string maps;
    try {
        maps = tables.empty() ? TBackupMapCheck(database_).Damage() : "";
    } catch (const std::exception&) {
        // The storage failed the check: the run's writes meet that and say it.
    }
    CloseQuietly();
    if (!maps.empty())
        return "takes no new page (" + maps + ")";
    return tables.empty() ? tables : "has a table that cannot be read (" + tables + ")";
}

bool TBackupDatabaseFile::ReadableTableName(const std::string& name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

std::string TBackupDatabaseFile::UnreadableStructure() {
    std::vector<std::string> names;
    try {
        database_.Open();
        database_.GetTableNames(names);
    } catch (const EQLMDamagedFile& e) {
        CloseQuietly();
        return e.what();
    } catch (const std::exception&) {
        CloseQuietly();
        return std::string();
    }
    CloseQuietly();
    if (!std::all_of(names.begin(), names.end(), ReadableTableName))
        return "its table list names a table without a readable name";
    return std::string();
}

void TBackupDatabaseFile::CloseQuietly() noexcept {
    try {
        database_.Close();
    } catch (const std::exception&) {
        // Closed as far as it goes; what it holds decides.
    }
}

std::string TBackupDatabaseFile::MakeAnew(const std::string& what) {
    TQLMDatabaseFiles::Delete(new_);
    const std::string note = SetAside(what);
    MakeWholeAfter(note);
    return note + " and made anew";
}

// A file that cannot be made after the old one went aside leaves only the
// aside copy: the error says where it is.
void TBackupDatabaseFile::MakeWholeAfter(const std::string& setAside) {
    try {
        MakeWhole();
    } catch (const std::exception& e) {
        if (setAside.empty())
            throw;
        throw ECardSyncError(setAside +
                             ", but no new one can be made in its place: " + ErrorText(e));
    }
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
    const std::string target = AsideName(file_);
    std::string reason;
    if (!TQLMDatabaseFiles::SetAside(file_, target, reason))
        throw ECardSyncError("The " + named_ + " " + what + " and cannot be set aside: " + reason);
    RemoveOlderAsides();
    return "the " + named_ + " " + what + ": set aside as " + target;
}

// Earlier runs kept every file they set aside, numbered "-2", "-3", ...
void TBackupDatabaseFile::RemoveOlderAsides() const noexcept {
    try {
        const std::string aside = AsideName(file_);
        const std::string keptJournal =
            UpperCase(ExtractFileName(TQLMDatabaseFiles::JournalName(aside)));
        std::vector<std::string> older;
        TSearchRec rec;
        for (int r = FindFirst(aside + "-*", 0, rec); r == 0; r = FindNext(rec))
            if (UpperCase(rec.Name) != keptJournal)
                older.push_back(ExtractFilePath(aside) + rec.Name);
        FindClose(rec);
        for (const std::string& name : older)
            DeleteFile(name);
    } catch (const std::exception&) {
        // They only take room.
    }
}

void TBackupDatabaseFile::MakeWhole() {
    database_.SetDatabaseFileName(new_);
    try {
        database_.CreateDatabase();
    } catch (...) {
        database_.SetDatabaseFileName(file_);
        TQLMDatabaseFiles::Delete(new_);
        throw;
    }
    database_.SetDatabaseFileName(file_);
    std::string reason;
    if (!TQLMDatabaseFiles::SwapIn(new_, file_, reason)) {
        TQLMDatabaseFiles::Delete(new_);
        throw ECardSyncError("The " + named_ + " cannot be put in place: " + reason);
    }
}
