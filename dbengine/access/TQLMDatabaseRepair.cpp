// Repair of a whole disk database: every table is rebuilt into a new
// temporary database file, which then replaces the database's file.
//
// The old file is only given up once the new one is complete: it is first
// moved aside (or, for the in-place variant, which empties the old file
// table by table, copied aside before the first table), the new file is
// moved into its place, and only then is the old one deleted. An abort or a
// failure on the way puts the old file back as it was.
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMForeignKeyDefs.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/storage/TQLMRollbackJournal.h"
#include "platform/data/EDatabaseError.h"
#include "platform/os/FileSystem.h"
#include "platform/rtl/Format.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

const char* const kCrLf = "\r\n";

std::string MessageOf(const std::exception& e) {
    if (const auto* engine = dynamic_cast<const Exception*>(&e))
        return engine->Message();
    return e.what();
}

// A name beside `fileName` that no file has.
std::string FreeNameBeside(const std::string& fileName) {
    std::string name;
    do
        name = MakeRandomName(fileName + ".repair-");
    while (FileExists(name));
    return name;
}

} // namespace

class TQLMDatabaseRepair {
public:
    TQLMDatabaseRepair(TQLMDatabase& database, std::string& log, bool inPlace)
        : db_(database), log_(log), inPlace_(inPlace), temp_(nullptr) {}

    bool Run();

private:
    bool Prepare();
    bool RepairTables();
    void RepairTableInPlace(const std::string& tableName);
    void RecreateTable(const std::string& tableName);
    void AddForeignKeys();
    // A table component of the database, or of the temporary one.
    std::unique_ptr<TQLMTable> TableOf(TQLMDatabase& database) const;
    bool CloseBoth();
    bool Replace();
    bool Abort();
    bool GiveUp();
    bool Progress(double percentage);
    void DropTemporary() noexcept;
    void RestoreSavedCopy() noexcept;

    TQLMDatabase& db_;
    std::string& log_;
    bool inPlace_;
    TQLMDatabase temp_;
    std::vector<std::string> tableNames_;
    std::string savedCopy_; // the old file, copied aside before in-place work
    std::unique_ptr<TQLMTable> source_;
    // The foreign keys of each re-created table, added once every table is there.
    std::vector<std::pair<std::string, std::unique_ptr<TQLMForeignKeyDefs>>> foreignKeys_;
};

bool TQLMDatabaseRepair::Run() {
    if (!Prepare())
        return false;
    if (!Progress(0))
        return Abort();
    if (!RepairTables())
        return Abort();
    if (!CloseBoth() || !Replace())
        return false;
    bool abort = false;
    db_.DoProgress(dbopRepair, abort, 100);
    return true;
}

bool TQLMDatabaseRepair::Prepare() {
    temp_.SetDatabaseName(MakeRandomName("TempDatabase"));
    temp_.SetDatabaseFileName(GetTemporaryFileName());
    temp_.Options().Assign(db_.options_);
    temp_.CryptoParams().Assign(db_.cryptoParams_);
    temp_.LockParams().Assign(db_.lockParams_);
    temp_.SetExclusive(true);
    const std::string& tempFile = temp_.DatabaseFileName();
    try {
        temp_.CreateDatabase();
    } catch (const std::exception& e) {
        log_ += Format("Cannot create database file '%s' due to error: %s", tempFile, MessageOf(e));
        DropTemporary();
        return false;
    }
    // The in-place work empties the old file: a copy is kept until the end,
    // taken once a commit that a crash cut off has been undone (by opening).
    if (inPlace_) {
        try {
            db_.Open();
            db_.Close();
        } catch (const std::exception&) {
            // Opening again below reports why it cannot.
        }
        savedCopy_ = FreeNameBeside(db_.fileName_);
        if (!CopyFile(db_.fileName_, savedCopy_, true)) {
            log_ += Format("Cannot copy database file '%s' to '%s' due to error: %s", db_.fileName_,
                           savedCopy_, SysErrorMessage(GetLastError()));
            savedCopy_.clear();
            DropTemporary();
            return false;
        }
    }
    try {
        db_.Open();
    } catch (const std::exception& e) {
        log_ +=
            Format("Cannot open database file '%s' due to error: %s", db_.fileName_, MessageOf(e));
        return GiveUp();
    }
    try {
        db_.GetTableNames(tableNames_);
    } catch (const std::exception& e) {
        log_ += Format("Cannot get table names list from database file %s due to error: '%s'",
                       db_.fileName_, MessageOf(e));
        return GiveUp();
    }
    try {
        temp_.Open();
    } catch (const std::exception& e) {
        log_ += Format("Cannot open database file '%s' due to error: %s", tempFile, MessageOf(e));
        return GiveUp();
    }
    return true;
}

// Drops the temporary database, closes this one and puts the old file back.
bool TQLMDatabaseRepair::GiveUp() {
    DropTemporary();
    try {
        db_.Close();
    } catch (...) {
        // The old file comes back below regardless.
    }
    RestoreSavedCopy();
    return false;
}

bool TQLMDatabaseRepair::RepairTables() {
    const double count = static_cast<double>(tableNames_.size());
    for (size_t i = 0; i < tableNames_.size(); ++i) {
        if (inPlace_)
            RepairTableInPlace(tableNames_[i]);
        else
            RecreateTable(tableNames_[i]);
        if (!Progress(static_cast<double>(i + 1) * 100 / count))
            return false;
    }
    if (!inPlace_)
        AddForeignKeys();
    return true;
}

std::unique_ptr<TQLMTable> TQLMDatabaseRepair::TableOf(TQLMDatabase& database) const {
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetSessionName(database.SessionName());
    table->SetDatabaseName(database.DatabaseName());
    table->SetExclusive(true);
    table->OnProgress = db_.OnTableProgress;
    return table;
}

// The table is made again in the temporary database from its definitions
// and its rows copied; a table whose rows cannot all be read is left out.
void TQLMDatabaseRepair::RecreateTable(const std::string& tableName) {
    if (!source_)
        source_ = TableOf(db_);
    auto keys = std::make_unique<TQLMForeignKeyDefs>();
    try {
        source_->SetTableName(tableName);
        source_->RecreateTable(true, log_, keys.get(), &temp_);
    } catch (const std::exception& e) {
        log_ += Format("Error - repair table '%s' failed due to error: %s%s%s", tableName, kCrLf,
                       MessageOf(e), kCrLf);
    }
    if (keys->GetCount() > 0)
        foreignKeys_.emplace_back(tableName, std::move(keys));
}

void TQLMDatabaseRepair::AddForeignKeys() {
    std::unique_ptr<TQLMTable> target = TableOf(temp_);
    for (const auto& [tableName, keys] : foreignKeys_) {
        target->SetTableName(tableName);
        for (int32_t i = 0; i < keys->GetCount(); ++i) {
            const TQLMForeignKeyDef& key = *keys->GetItem(i);
            try {
                target->AddForeignKey(key);
            } catch (const Exception& e) {
                log_ += Format("Cannot add foreign key '%s' to table '%s' due to error: %s%s%s",
                               key.Name, tableName, kCrLf, e.Message(), kCrLf);
            } catch (...) {
                log_ += Format("Cannot add foreign key '%s' to table '%s' due to error: %s%s",
                               key.Name, tableName, kCrLf, kCrLf);
            }
        }
    }
}

// The cursor's table repair copies every row it can read into a table of
// the temporary database and drops the table from the old file.
void TQLMDatabaseRepair::RepairTableInPlace(const std::string& tableName) {
    try {
        TQLMLocalCursor cursor;
        cursor.Session = db_.Handle();
        cursor.TableName = tableName;
        cursor.Exclusive = true;
        cursor.RepairTable(log_, temp_.Handle());
    } catch (const std::exception& e) {
        log_ += Format("Error - repair table '%s' failed due to error: %s%s%s", tableName, kCrLf,
                       MessageOf(e), kCrLf);
    }
}

bool TQLMDatabaseRepair::CloseBoth() {
    try {
        temp_.Close();
    } catch (const std::exception& e) {
        log_ += Format("Cannot close database file '%s' due to error: %s", temp_.DatabaseFileName(),
                       MessageOf(e));
        return GiveUp();
    }
    try {
        db_.Close();
    } catch (const std::exception& e) {
        log_ +=
            Format("Cannot close database file '%s' due to error: %s", db_.fileName_, MessageOf(e));
        return GiveUp();
    }
    return true;
}

// The repaired file takes the old one's place; the old one goes last.
bool TQLMDatabaseRepair::Replace() {
    const std::string fileName = db_.fileName_;
    try {
        if (inPlace_) {
            db_.DeleteDatabase();
        } else {
            savedCopy_ = FreeNameBeside(fileName);
            db_.RenameDatabase(savedCopy_);
            db_.fileName_ = fileName;
        }
        temp_.RenameDatabase(fileName);
    } catch (const std::exception& e) {
        log_ +=
            Format("Cannot replace database file '%s' due to error: %s", fileName, MessageOf(e));
        DropTemporary();
        db_.fileName_ = fileName;
        RestoreSavedCopy();
        return false;
    }
    DeleteFile(savedCopy_);
    DeleteFile(TQLMRollbackJournal::JournalName(savedCopy_));
    savedCopy_.clear();
    return true;
}

bool TQLMDatabaseRepair::Abort() {
    log_ += std::string(kCrLf) + "Operation aborted";
    return GiveUp();
}

bool TQLMDatabaseRepair::Progress(double percentage) {
    bool abort = false;
    db_.DoProgress(dbopRepair, abort, percentage);
    return !abort;
}

void TQLMDatabaseRepair::DropTemporary() noexcept {
    try {
        temp_.Close();
    } catch (...) {
    }
    try {
        temp_.DeleteDatabase();
    } catch (...) {
    }
}

// Puts the old file back as it was before the repair touched it.
void TQLMDatabaseRepair::RestoreSavedCopy() noexcept {
    if (savedCopy_.empty())
        return;
    const std::string& fileName = db_.fileName_;
    if (FileExists(fileName))
        DeleteFile(fileName);
    RenameFile(savedCopy_, fileName);
    // A journal that went aside with the file comes back with it.
    const std::string savedJournal = TQLMRollbackJournal::JournalName(savedCopy_);
    if (FileExists(savedJournal)) {
        const std::string journal = TQLMRollbackJournal::JournalName(fileName);
        if (FileExists(journal))
            DeleteFile(journal);
        RenameFile(savedJournal, journal);
    }
    savedCopy_.clear();
}

bool TQLMDatabase::RepairDatabase(bool inPlace) {
    std::string log;
    return RepairDatabaseLog(log, inPlace);
}

bool TQLMDatabase::RepairDatabaseLog(std::string& log, bool inPlace) {
    if (IsBuiltIn())
        throw EQLMException(10741, "Operation can be performed only on disk database");
    CheckClosed();
    if (!exclusive_)
        throw EQLMException::CreateFmt(10743, "Database '%s' is not opened in exclusive mode",
                                       {DatabaseName()});
    TQLMDatabaseRepair repair(*this, log, inPlace);
    return repair.Run();
}
