// Repair of a whole disk database: every table is rebuilt into a new
// database file, which then takes the database's place.
//
// The repair is as safe against a kill or a power loss as a commit: the
// database file keeps its name and its content until the one step that
// swaps the new file in, a rename on the same file system. The new file is
// made beside the database (TQLMRepairFiles) and is complete and on the
// medium before that rename; the in-place variant, which empties the file
// it works on table by table, works on a copy beside the database. A start
// after a kill at any moment finds the old database or the new one, whole,
// under the database's name, and at most a leftover repair file beside it,
// which the next repair or exclusive open removes. An abort or a failure on
// the way leaves the database file as it was.
//
// A table whose rows cannot all be read keeps those that can: what the
// table component cannot read through (a lost page ends its reading) the
// table's cursor copies row by row, forward and then back from the end, so
// that a lost page costs its own rows, and each row lost is named in the
// log. Only a table that cannot be opened at all is left out. A table that
// cannot be written, because the storage failed (an I/O error, a full disk,
// a new file refused after a failed commit), fails the whole repair
// instead: every table left out so would be lost with the old file. So does
// a table the storage fails to read: what it would leave out is not known
// to be lost. The log's last line then says why.
//
// The caller gets what became of each table as a value (TQLMRepairOutcome):
// the rows kept of the rows the table counted and where those left out lay,
// and, for a repair that failed, why; the log is for people.
#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMDatabaseFiles.h"
#include "dbengine/access/TQLMForeignKeyDefs.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/access/TQLMRepairFiles.h"
#include "dbengine/access/TQLMRepairOutcome.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "platform/data/EDatabaseError.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const char* const kCrLf = "\r\n";

std::string MessageOf(const std::exception& e) {
    if (const auto* engine = dynamic_cast<const Exception*>(&e))
        return engine->Message();
    return e.what();
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// The message of a failure on one line, for the log's last line.
std::string OneLineMessageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return OneLine(MessageOf(e));
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

class TQLMDatabaseRepair {
public:
    TQLMDatabaseRepair(TQLMDatabase& database, std::string& log, bool inPlace,
                       TQLMRepairOutcome& outcome)
        : db_(database), log_(log), inPlace_(inPlace), outcome_(outcome),
          fileName_(database.fileName_), files_(fileName_), temp_(nullptr) {
        outcome_ = TQLMRepairOutcome();
    }
    // The component names its own file again, whatever happened.
    ~TQLMDatabaseRepair() { db_.fileName_ = fileName_; }
    TQLMDatabaseRepair(const TQLMDatabaseRepair&) = delete;
    TQLMDatabaseRepair& operator=(const TQLMDatabaseRepair&) = delete;

    bool Run();

private:
    enum class TOutcome { Done, Aborted, StorageFailed };

    bool Prepare();
    bool MakeWorkingCopy();
    TOutcome RepairTables();
    // False when the storage failed the table (logged by StorageFailed).
    bool RepairTableInPlace(const std::string& tableName);
    bool RecreateTable(const std::string& tableName);
    bool CopyReadableRows(const std::string& tableName);
    // Runs `work` on an exclusive cursor of the database's table; what it
    // raises fails the table (TableFailed).
    bool OnTableCursor(const std::string& tableName,
                       const std::function<void(TQLMLocalCursor&)>& work);
    bool AddForeignKeys();
    bool StorageFailed(const std::string& tableName, const std::exception_ptr& failure);
    // Ends the log with why the repair as a whole fails, which the outcome
    // keeps too.
    void Fail(const std::string& line);
    // The rows of a table of the new file.
    int64_t RowsIn(const std::string& tableName);
    // While `error` is handled: StorageFailed when it is a storage
    // failure; true (go on without the table) after logging it otherwise.
    bool TableFailed(const std::string& tableName, const std::exception& error);
    // A table component of the database, or of the temporary one.
    std::unique_ptr<TQLMTable> TableOf(TQLMDatabase& database) const;
    bool CloseBoth();
    bool Replace();
    bool SwapIn(std::string& reason);
    bool Abort();
    bool GiveUp();
    bool Progress(double percentage);
    void DropTemporary() noexcept;
    void DropWorkingCopy() noexcept;

    TQLMDatabase& db_;
    std::string& log_;
    bool inPlace_;
    TQLMRepairOutcome& outcome_;
    const std::string fileName_; // the database file, under its own name throughout
    TQLMRepairFiles files_;      // the new file first, then the working copy
    TQLMDatabase temp_;          // the new file
    std::string work_;           // in place: the copy the table repairs empty
    std::vector<std::string> tableNames_;
    std::unique_ptr<TQLMTable> source_;
    // The foreign keys of each re-created table, added once every table is there.
    std::vector<std::pair<std::string, std::unique_ptr<TQLMForeignKeyDefs>>> foreignKeys_;
};

bool TQLMDatabaseRepair::Run() {
    TQLMRepairFiles::RemoveLeftovers(fileName_);
    if (!Prepare())
        return false;
    if (!Progress(0))
        return Abort();
    switch (RepairTables()) {
    case TOutcome::Done:
        break;
    case TOutcome::Aborted:
        return Abort();
    case TOutcome::StorageFailed:
        return GiveUp();
    }
    if (!CloseBoth() || !Replace())
        return false;
    bool abort = false;
    db_.DoProgress(dbopRepair, abort, 100);
    return true;
}

bool TQLMDatabaseRepair::Prepare() {
    temp_.SetDatabaseName(MakeRandomName("TempDatabase"));
    temp_.SetDatabaseFileName(files_.FirstName());
    temp_.Options().Assign(db_.options_);
    temp_.CryptoParams().Assign(db_.cryptoParams_);
    temp_.LockParams().Assign(db_.lockParams_);
    temp_.SetExclusive(true);
    const std::string& tempFile = temp_.DatabaseFileName();
    try {
        temp_.CreateDatabase();
    } catch (const std::exception& e) {
        Fail(Format("Cannot create database file '%s' due to error: %s", tempFile, MessageOf(e)));
        DropTemporary();
        return false;
    }
    if (inPlace_ && !MakeWorkingCopy()) {
        DropTemporary();
        return false;
    }
    try {
        db_.Open();
    } catch (const std::exception& e) {
        Fail(Format("Cannot open database file '%s' due to error: %s", fileName_, MessageOf(e)));
        return GiveUp();
    }
    try {
        db_.GetTableNames(tableNames_);
    } catch (const std::exception& e) {
        Fail(Format("Cannot get table names list from database file %s due to error: '%s'",
                    fileName_, MessageOf(e)));
        return GiveUp();
    }
    try {
        temp_.Open();
    } catch (const std::exception& e) {
        Fail(Format("Cannot open database file '%s' due to error: %s", tempFile, MessageOf(e)));
        return GiveUp();
    }
    return true;
}

// The in-place work empties the file it works on: it works on a copy beside
// the database, taken once a commit that a crash cut off has been undone (by
// opening), and the component opens that copy until the swap.
bool TQLMDatabaseRepair::MakeWorkingCopy() {
    try {
        db_.Open();
        db_.Close();
    } catch (const std::exception&) {
        // Opening again below reports why it cannot.
    }
    work_ = files_.AddName();
    if (!CopyFile(fileName_, work_, true)) {
        Fail(Format("Cannot copy database file '%s' to '%s' due to error: %s", fileName_, work_,
                    SysErrorMessage(GetLastError())));
        DropWorkingCopy();
        return false;
    }
    db_.fileName_ = work_;
    return true;
}

// Drops the temporary database and the working copy and closes this one;
// the database file was never touched.
bool TQLMDatabaseRepair::GiveUp() {
    DropTemporary();
    try {
        db_.Close();
    } catch (...) {
        // The database file is as it was regardless.
    }
    DropWorkingCopy();
    return false;
}

TQLMDatabaseRepair::TOutcome TQLMDatabaseRepair::RepairTables() {
    const double count = static_cast<double>(tableNames_.size());
    for (size_t i = 0; i < tableNames_.size(); ++i) {
        const bool written =
            inPlace_ ? RepairTableInPlace(tableNames_[i]) : RecreateTable(tableNames_[i]);
        if (!written)
            return TOutcome::StorageFailed;
        if (!Progress(static_cast<double>(i + 1) * 100 / count))
            return TOutcome::Aborted;
    }
    if (!inPlace_ && !AddForeignKeys())
        return TOutcome::StorageFailed;
    return TOutcome::Done;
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
// and its rows copied; a table whose rows cannot all be read that way keeps
// those that can (CopyReadableRows).
bool TQLMDatabaseRepair::RecreateTable(const std::string& tableName) {
    if (!source_)
        source_ = TableOf(db_);
    auto keys = std::make_unique<TQLMForeignKeyDefs>();
    const std::string before = log_;
    bool whole = false;
    int64_t rowCount = -1;
    try {
        source_->SetTableName(tableName);
        std::exception_ptr storageFailure;
        whole = source_->RecreateTable(true, log_, keys.get(), &temp_, &storageFailure, &rowCount);
        if (storageFailure)
            return StorageFailed(tableName, storageFailure);
    } catch (const std::exception& e) {
        if (!TableFailed(tableName, e))
            return false;
    }
    if (log_ != before && !temp_.TableExists(tableName))
        return CopyReadableRows(tableName);
    TQLMTableRepairOutcome table;
    table.TableName = tableName;
    table.Kept = true;
    table.RowCount = std::max<int64_t>(rowCount, 0);
    // A copy that failed but left its table in the new file: it holds what
    // it holds.
    try {
        table.RowsKept = whole ? table.RowCount : RowsIn(tableName);
    } catch (const std::exception& e) {
        if (!TableFailed(tableName, e))
            return false;
    }
    outcome_.Tables.push_back(std::move(table));
    if (keys->GetCount() > 0)
        foreignKeys_.emplace_back(tableName, std::move(keys));
    return true;
}

int64_t TQLMDatabaseRepair::RowsIn(const std::string& tableName) {
    TQLMLocalCursor cursor;
    cursor.Session = temp_.Handle();
    cursor.TableName = tableName;
    cursor.Exclusive = true;
    cursor.OpenTable(nullptr, nullptr, nullptr);
    const int64_t rows = cursor.GetRecordCount();
    cursor.CloseTable();
    return rows;
}

// The rows of a table that the table component could not copy whole (the
// log says why), copied by the table's cursor as far as each can be read;
// its foreign keys are added with the others once every table is there.
bool TQLMDatabaseRepair::CopyReadableRows(const std::string& tableName) {
    TQLMTableRepairOutcome table;
    table.TableName = tableName;
    const bool written = OnTableCursor(tableName, [&](TQLMLocalCursor& cursor) {
        TQLMConstraintDefs foreignKeys;
        std::unique_ptr<TQLMLocalCursor> copy =
            cursor.CopyReadableRows(log_, temp_.Handle(), tableName, &foreignKeys, table);
        if (!copy)
            return;
        copy->CloseTable();
        cursor.CloseTable();
        auto keys = std::make_unique<TQLMForeignKeyDefs>();
        ConstraintsToForeignKeyDefs(foreignKeys, *keys);
        if (keys->GetCount() > 0)
            foreignKeys_.emplace_back(tableName, std::move(keys));
    });
    if (written)
        outcome_.Tables.push_back(std::move(table));
    return written;
}

bool TQLMDatabaseRepair::AddForeignKeys() {
    std::unique_ptr<TQLMTable> target = TableOf(temp_);
    for (const auto& [tableName, keys] : foreignKeys_) {
        target->SetTableName(tableName);
        for (int32_t i = 0; i < keys->GetCount(); ++i) {
            const TQLMForeignKeyDef& key = *keys->GetItem(i);
            try {
                target->AddForeignKey(key);
            } catch (const Exception& e) {
                if (IsStorageFailure(e))
                    return StorageFailed(tableName, std::current_exception());
                log_ += Format("Cannot add foreign key '%s' to table '%s' due to error: %s%s%s",
                               key.Name, tableName, kCrLf, e.Message(), kCrLf);
            } catch (...) {
                log_ += Format("Cannot add foreign key '%s' to table '%s' due to error: %s%s",
                               key.Name, tableName, kCrLf, kCrLf);
            }
        }
    }
    return true;
}

// The cursor's table repair copies every row it can read into a table of
// the temporary database and drops the table from the old file.
bool TQLMDatabaseRepair::RepairTableInPlace(const std::string& tableName) {
    TQLMTableRepairOutcome table;
    table.TableName = tableName;
    const bool written = OnTableCursor(tableName, [&](TQLMLocalCursor& cursor) {
        cursor.RepairTable(log_, temp_.Handle(), table);
    });
    if (written)
        outcome_.Tables.push_back(std::move(table));
    return written;
}

bool TQLMDatabaseRepair::OnTableCursor(const std::string& tableName,
                                       const std::function<void(TQLMLocalCursor&)>& work) {
    try {
        TQLMLocalCursor cursor;
        cursor.Session = db_.Handle();
        cursor.TableName = tableName;
        cursor.Exclusive = true;
        work(cursor);
    } catch (const std::exception& e) {
        return TableFailed(tableName, e);
    }
    return true;
}

bool TQLMDatabaseRepair::TableFailed(const std::string& tableName, const std::exception& error) {
    if (IsStorageFailure(error))
        return StorageFailed(tableName, std::current_exception());
    log_ += Format("Error - repair table '%s' failed due to error: %s%s%s", tableName, kCrLf,
                   MessageOf(error), kCrLf);
    return true;
}

// The repair stops; its last log line says why, for callers that show one.
bool TQLMDatabaseRepair::StorageFailed(const std::string& tableName,
                                       const std::exception_ptr& failure) {
    if (!log_.empty() && log_.back() != '\n')
        log_ += kCrLf;
    const bool reading = StorageFailureKind(failure) == TQLMStorageFailureKind::Read;
    Fail(Format("Cannot repair database file '%s': %s table '%s' failed due to error: %s. "
                "The database file is left as it was",
                fileName_, reading ? "reading" : "writing", tableName, OneLineMessageOf(failure)));
    return false;
}

void TQLMDatabaseRepair::Fail(const std::string& line) {
    log_ += line;
    outcome_.Failure = OneLine(line);
}

bool TQLMDatabaseRepair::CloseBoth() {
    try {
        temp_.Close();
    } catch (const std::exception& e) {
        Fail(Format("Cannot close database file '%s' due to error: %s", temp_.DatabaseFileName(),
                    MessageOf(e)));
        return GiveUp();
    }
    try {
        db_.Close();
    } catch (const std::exception& e) {
        Fail(Format("Cannot close database file '%s' due to error: %s", db_.fileName_,
                    MessageOf(e)));
        return GiveUp();
    }
    return true;
}

// The repaired file takes the database's place in one rename.
bool TQLMDatabaseRepair::Replace() {
    db_.fileName_ = fileName_;
    std::string reason;
    if (!SwapIn(reason)) {
        Fail(Format("Cannot replace database file '%s' due to error: %s", fileName_, reason));
        DropTemporary();
        DropWorkingCopy();
        return false;
    }
    DropWorkingCopy();
    return true;
}

// The database file, held exclusively by the swap, is in use by no one else
// while the new file takes its name; its emptied journal goes first, since it
// must never be played back into the new file.
bool TQLMDatabaseRepair::SwapIn(std::string& reason) {
    if (!FileExists(fileName_)) {
        reason = "the database file is no longer there";
        return false;
    }
    return TQLMDatabaseFiles::SwapIn(files_.FirstName(), fileName_, reason);
}

bool TQLMDatabaseRepair::Abort() {
    log_ += kCrLf;
    Fail("Operation aborted");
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
    // A file the component could not delete is gone with the next repair.
}

void TQLMDatabaseRepair::DropWorkingCopy() noexcept {
    db_.fileName_ = fileName_;
    if (work_.empty())
        return;
    TQLMRepairFiles::Delete(work_);
    work_.clear();
}

bool TQLMDatabase::RepairDatabase(bool inPlace) {
    std::string log;
    return RepairDatabaseLog(log, inPlace);
}

bool TQLMDatabase::RepairDatabaseLog(std::string& log, bool inPlace) {
    TQLMRepairOutcome outcome;
    return RepairDatabaseLog(log, inPlace, outcome);
}

bool TQLMDatabase::RepairDatabaseLog(std::string& log, bool inPlace, TQLMRepairOutcome& outcome) {
    if (IsBuiltIn())
        throw EQLMException(10741, "Operation can be performed only on disk database");
    CheckClosed();
    if (!exclusive_)
        throw EQLMException::CreateFmt(10743, "Database '%s' is not opened in exclusive mode",
                                       {DatabaseName()});
    TQLMDatabaseRepair repair(*this, log, inPlace, outcome);
    return repair.Run();
}
