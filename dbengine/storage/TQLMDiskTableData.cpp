// The disk table's state and its structural operations: loading and
// dropping the definitions kept in the table's internal files, and
// creating, deleting, emptying and renaming tables in the table list.
#include "dbengine/storage/TQLMDiskTableData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/QLMTableLockErrors.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMPageWriteHold.h"
#include "dbengine/storage/TQLMTableDataLock.h"
#include "dbengine/storage/TQLMTableListFile.h"
#include "dbengine/storage/TQLMTableLocksFile.h"
#include "dbengine/storage/TQLMTableMetadataFile.h"
#include "dbengine/storage/TQLMTableMostUpdatedFile.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// The error codes are chosen by the callers; each helper only shapes the message.
EQLMException InUse(int32_t code, const std::string& tableName) {
    return EQLMException::CreateFmt(code, "Error - table '%s' is in use", {tableName});
}

EQLMException InsideTransaction(int32_t code) {
    return EQLMException(code, "Cannot perform this operation inside a transaction");
}

EQLMException NotExclusive(int32_t code, const std::string& tableName) {
    return EQLMException::CreateFmt(code, "Error - table '%s' is not opened in exclusive mode",
                                    {tableName});
}

} // namespace

TQLMDiskTableData::TQLMDiskTableData(TQLMDiskDatabaseData& database, const std::string& tableName)
    : TQLMTableData(database, tableName), retry_(database.LockParams()), diskDatabase_(database) {
    TakeSession(-1);
    MakeFileObjects();
}

// The managers go first: the record manager's page maps and the index
// objects still refer to the table.
TQLMDiskTableData::~TQLMDiskTableData() {
    FreeManagers();
}

// Returns nullptr while the database has no page manager; Pages() throws 11623 in that case
// instead.
TQLMPageManager* TQLMDiskTableData::GetPageManager() {
    return diskDatabase_.PageManager();
}

TQLMPageManager& TQLMDiskTableData::Pages() {
    TQLMPageManager* pages = GetPageManager();
    if (!pages)
        throw EQLMException(11623, "Nil pointer occured");
    return *pages;
}

int32_t TQLMDiskTableData::GetRandomSearchRetryCount() const {
    return diskDatabase_.RandomSearchRetryCount();
}

// Throws 11622 when no field manager exists yet, which is the case before LoadTableState or
// CreateTable has made one.
const TQLMFieldDefs& TQLMDiskTableData::GetFieldDefs() const {
    if (!FieldManager())
        throw EQLMException(11622, "Nil pointer occured");
    return FieldManager()->FieldDefs();
}

// Throws 11624 when no record manager exists. Otherwise returns the record manager as the disk
// record manager.
TQLMDiskRecordManager& TQLMDiskTableData::Rows() const {
    if (!RecordManager())
        throw EQLMException(11624, "Nil pointer occured");
    return static_cast<TQLMDiskRecordManager&>(*RecordManager());
}

void TQLMDiskTableData::Commit(int32_t sessionID) {
    Pages().CommitSessionPages(sessionID);
}

// Every flush here follows a commit.
void TQLMDiskTableData::Flush() noexcept {
    if (TQLMPageManager* pages = GetPageManager())
        pages->FlushAfterCommit();
}

// The file objects work on the page manager of the open database file; a
// file closed and opened again has a new one.
void TQLMDiskTableData::MakeFileObjects() {
    TQLMPageManager* pages = GetPageManager();
    // Nothing is rebuilt while the page manager is unchanged and the files exist. A new page
    // manager, after the file is reopened, replaces both file objects.
    if (pages == filesPageManager_ && metadataFile_)
        return;
    filesPageManager_ = pages;
    metadataFile_.reset();
    mostUpdatedFile_.reset();
    // With no page manager both file objects stay empty; LoadTableState checks for this and throws
    // 11623.
    if (!pages)
        return;
    metadataFile_ = std::make_unique<TQLMTableMetadataFile>(*pages);
    // The most-updated file asks the table, through NeedsPageReload, whether a cached state must
    // be read again.
    mostUpdatedFile_ = std::make_unique<TQLMTableMostUpdatedFile>(
        *pages, [this](int32_t stateCounter, int32_t) { return NeedsPageReload(stateCounter); });
}

// The disk record size is the end of the last field's stored bytes. For example, a last field at
// offset 40 with 8 stored bytes gives 48. This relies on CalcFieldOffsets having run.
TQLMBaseRecordManager* TQLMDiskTableData::CreateRecordManager(int32_t mapFileID) {
    const TQLMFieldDefs& fields = GetFieldDefs();
    if (fields.GetCount() == 0)
        throw EQLMException(10515, "Error creating table - no fields were specified");
    const TQLMFieldDef& last = *fields.GetFieldDef(fields.GetCount() - 1);
    SetRecordManager(std::make_unique<TQLMDiskRecordManager>(
        this, &Pages(), mapFileID, GetRecordBufferSize(), last.StoredOffset + last.StoredSize));
    return RecordManager();
}

// ---- loading and dropping the table's state

void TQLMDiskTableData::LoadTableState(int32_t sessionID) {
    // Any parked state is freed first, and both stamps are invalidated, before the state is loaded
    // anew.
    DropParkedState();
    loadStamp_.Valid = false;
    readMap_.Valid = false;
    MakeFileObjects();
    if (!metadataFile_)
        throw EQLMException(11623, "Nil pointer occured");
    loaded_ = true;
    ResetReadNesting();
    readLocks_.clear();
    try {
        // The order matters. The metadata gives the fields and constraints, the most-updated
        // record gives the sequences and index definitions, and the record manager needs the
        // fields. The page map is loaded now only when the table is exclusive or in a transaction.
        if (!SequenceManager())
            CreateSequenceManager();
        if (!FieldManager())
            SetFieldManager(std::make_unique<TQLMBaseFieldManager>(SequenceManager()));
        if (!ConstraintManager())
            SetConstraintManager(std::make_unique<TQLMBaseConstraintManager>(*this));
        SetIndexManager(std::make_unique<TQLMBaseIndexManager>(this));
        ReadMetadata(sessionID);
        mostUpdatedFile_->OpenFile(entry_.MostUpdatedFileID(), exclusive_);
        ReadMostUpdatedRecord(sessionID);
        CreateRecordManager(entry_.PFSMapFileID());
        if (exclusive_ || inTransaction_)
            LoadPageMap(sessionID);
    } catch (...) {
        // On any failure the managers are freed and loaded_ is cleared again, so a half-loaded
        // state is never left behind.
        FreeManagers();
        loaded_ = false;
        throw;
    }
}

void TQLMDiskTableData::LoadStampedTableState(bool exclusive, int32_t sessionID) {
    // An exclusive load, or one with no disk page manager, takes no stamp.
    TQLMDiskPageManager* file = exclusive ? nullptr : diskDatabase_.DiskPageManager();
    if (!file) {
        LoadTableState(sessionID);
        return;
    }
    file->BeginFileRead();
    try {
        // The stamp is taken before the load, so a state that changes during the load fails to
        // match it later and is loaded again.
        const TParkedState stamp{true, sessionID, file->GetStateCounter(), file->DiscardCount()};
        LoadTableState(sessionID);
        loadStamp_ = stamp;
    } catch (...) {
        file->EndFileRead();
        throw;
    }
    file->EndFileRead();
}

// Reuses the managers parked by ParkOrUnloadTableState instead of loading them again. Reuse needs:
// the TableState shortcut on, a non-exclusive cursor, the same session and transaction status, and
// the same page manager.
bool TQLMDiskTableData::TakeParkedState(const TQLMCursor& cursor, int32_t sessionID) {
    if (!parked_.Valid)
        return false;
    bool unchanged = false;
    const bool transaction = SessionInTransaction(cursor.Session);
    if (QLMShortcuts::On(QLMShortcuts::TShortcut::TableState) && !cursor.Exclusive &&
        parked_.SessionID == sessionID && transaction == parked_.InTransaction &&
        filesPageManager_ == GetPageManager() && RecordManager()) {
        // A state parked in a transaction holds only while that session's transaction is still
        // open and nothing was discarded. Otherwise the page cache's state counter and discard
        // count must both be unchanged.
        if (parked_.InTransaction)
            unchanged = inTransaction_ && transactionSessionID_ == sessionID &&
                        Pages().DiscardCount() == parked_.Discards;
        else
            unchanged = Pages().GetStateCounter() == parked_.Counter &&
                        Pages().DiscardCount() == parked_.Discards;
    }
    if (!unchanged) {
        DropParkedState();
        return false;
    }
    loadStamp_ = parked_;
    parked_.Valid = false;
    loaded_ = true;
    ResetReadNesting();
    readLocks_.clear();
    return true;
}

// Keeps the loaded managers for the next load by the same session where the conditions allow.
// Otherwise it unloads them. Exclusive tables, a saved page map state, and another session's
// transaction all force an unload.
void TQLMDiskTableData::ParkOrUnloadTableState(int32_t sessionID) {
    const TParkedState stamp = loadStamp_;
    loadStamp_.Valid = false;
    const bool ownTransaction = inTransaction_ && transactionSessionID_ == sessionID;
    if (!stamp.Valid || stamp.SessionID != sessionID || exclusive_ ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::TableState) ||
        (inTransaction_ && !ownTransaction) || pageMapState_ || !RecordManager()) {
        UnloadTableState(sessionID);
        return;
    }
    // The session's own transaction has its most-updated record and page map written before
    // parking, just as UnloadTableState writes them.
    if (ownTransaction) {
        try {
            WriteMostUpdatedRecord(sessionID);
            SavePageMap(sessionID);
        } catch (...) {
            UnloadTableState(sessionID);
            throw;
        }
    }
    parked_ = stamp;
    parked_.InTransaction = ownTransaction;
    readMap_.Valid = false;
    loaded_ = false;
}

// Takes the table data lock itself, so the parked managers can be freed from any caller. It does
// nothing when no state is parked.
void TQLMDiskTableData::DropParkedState() noexcept {
    TQLMTableDataLock guard(*this);
    if (!parked_.Valid)
        return;
    parked_.Valid = false;
    readMap_.Valid = false;
    pageMapState_.reset();
    FreeManagers();
}

void TQLMDiskTableData::UnloadTableState(int32_t sessionID) {
    loadStamp_.Valid = false;
    readMap_.Valid = false;
    // A failure while writing is kept until the managers are freed and loaded_ is cleared, then
    // rethrown.
    std::exception_ptr failure;
    if (inTransaction_ && RecordManager()) {
        // The transaction commits these pages with the rest of its work.
        try {
            WriteMostUpdatedRecord(sessionID);
            SavePageMap(sessionID);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    FreeManagers();
    pageMapState_.reset();
    loaded_ = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TQLMDiskTableData::ReadMetadata(int32_t sessionID) {
    TQLMMemoryStream stream;
    metadataFile_->LoadToStream(sessionID, entry_.MetadataFileID(), stream);
    TQLMBaseFieldManager& fields = *FieldManager();
    // The version from the file header is set before loading, so the field manager reads the
    // stream as that version wrote it.
    if (diskDatabase_.DiskPageManager())
        fields.Version = diskDatabase_.DiskPageManager()->Header().Version();
    // Fields come first and constraints second, the same order WriteMetadata writes them. The
    // field offsets are computed before HasBLOBFields reads the definitions.
    fields.LoadFromStream(stream);
    fields.FieldDefs().CalcFieldOffsets();
    ConstraintManager()->LoadFromStream(stream);
    SetHasBlobs(HasBLOBFields(fields.FieldDefs()));
}

void TQLMDiskTableData::WriteMetadata(int32_t sessionID) {
    MakeFileObjects();
    TQLMMemoryStream stream;
    TQLMBaseFieldManager& fields = *FieldManager();
    if (diskDatabase_.DiskPageManager())
        fields.Version = diskDatabase_.DiskPageManager()->Header().Version();
    // Written in the order ReadMetadata reads: fields, then constraints.
    fields.SaveToStream(stream);
    ConstraintManager()->SaveToStream(stream);
    metadataFile_->SaveFromStream(sessionID, entry_.MetadataFileID(), stream);
}

void TQLMDiskTableData::SaveMostUpdatedTo(TQLMStream& stream) {
    // Sequences come before index definitions; LoadMostUpdatedFrom reads them in that order.
    SaveSequences(stream);
    IndexManager()->IndexDefs().SaveToStream(stream);
}

// The working (not-stored) indexes are not in the file: they are kept. An
// open index whose root page is not the stored one is closed, so that it
// opens again on the stored root.
void TQLMDiskTableData::LoadMostUpdatedFrom(TQLMStream& stream) {
    TQLMBaseIndexManager& indexes = *IndexManager();
    // The working definitions are copied before defs is cleared. They are appended after the
    // stored ones and keep NotStored.
    TQLMIndexDefs working;
    const TQLMIndexDefs& current = indexes.IndexDefs();
    for (int32_t i = 0; i < current.GetCount(); ++i)
        if (current.GetIndexDef(i)->NotStored)
            working.AddIndexDef()->Assign(*current.GetIndexDef(i));
    LoadSequences(stream);
    TQLMIndexDefs stored;
    stored.LoadFromStream(stream);
    TQLMIndexDefs& defs = indexes.IndexDefs();
    defs.Clear();
    for (int32_t i = 0; i < stored.GetCount(); ++i)
        defs.AddIndexDef()->Assign(*stored.GetIndexDef(i));
    for (int32_t i = 0; i < working.GetCount(); ++i) {
        TQLMIndexDef& added = *defs.AddIndexDef();
        added.Assign(*working.GetIndexDef(i));
        added.NotStored = true;
    }
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const TQLMIndexDef& def = *defs.GetIndexDef(i);
        const TQLMIndex* open = indexes.FindOpenIndex(def.ObjectID);
        if (open && open->IndexDef().RootPageNo != def.RootPageNo)
            indexes.CloseIndex(def.ObjectID);
    }
}

void TQLMDiskTableData::ReadMostUpdatedRecord(int32_t sessionID) {
    mostUpdatedFile_->ReadFile(sessionID);
    const int32_t size = mostUpdatedFile_->Size();
    // A file shorter than 8 bytes is rejected with 11621 before anything is parsed.
    if (size < 8)
        throw EQLMException::CreateFmt(
            11621, "Invalid structure of the most-updated file of table '%s'. File size = %d",
            {TableName(), size});
    TQLMMemoryStream stream;
    stream.Write(mostUpdatedFile_->Buffer(), size);
    // The stream is rewound so that LoadMostUpdatedFrom reads from its start.
    stream.SetPosition(0);
    LoadMostUpdatedFrom(stream);
}

void TQLMDiskTableData::WriteMostUpdatedRecord(int32_t sessionID) {
    TQLMMemoryStream stream;
    SaveMostUpdatedTo(stream);
    const auto size = static_cast<int32_t>(stream.GetSize());
    // The file's buffer is resized to the stream's size before the bytes are copied into it.
    mostUpdatedFile_->SetSize(size);
    std::memcpy(mostUpdatedFile_->Buffer(), stream.Memory(), static_cast<size_t>(size));
    mostUpdatedFile_->WriteFile(sessionID);
}

void TQLMDiskTableData::LoadPageMap(int32_t sessionID) {
    // Invalidated before the load, so a load that throws leaves no stale read map behind.
    readMap_.Valid = false;
    Rows().LoadPageMap(sessionID);
}

// The counter is read before the map, so that a commit between the two
// leaves the map newer than its counter (and read again next time), never
// older.
bool TQLMDiskTableData::LoadPageMapForRead(int32_t sessionID, int32_t& counter) {
    // A read that has just checked the header knows the counter already.
    TQLMPageManager& pages = Pages();
    TQLMPageManager::TStamp known;
    // Uses the stamp a read has already taken when there is one, rather than reading the counter
    // again.
    counter = pages.TakeStamp(known) ? known.Counter : pages.GetStateCounter();
    const uint64_t discards = pages.DiscardCount();
    // Returns false without loading when the same session already read the map at this counter and
    // discard count, and the TableState shortcut is on. Returns true after a reload.
    if (readMap_.Valid && readMap_.SessionID == sessionID && readMap_.Counter == counter &&
        readMap_.Discards == discards && QLMShortcuts::On(QLMShortcuts::TShortcut::TableState))
        return false;
    LoadPageMap(sessionID);
    readMap_ = {true, sessionID, counter, discards};
    return true;
}

// Only this process commits to a file it opened exclusively, and every
// commit, rollback or page change here moves the page cache's change count:
// a map found current at the count it still stands at still is. The page
// cache's lock, held, keeps the count from moving in between.
bool TQLMDiskTableData::LoadPageMapForStep(int32_t sessionID, int32_t& counter) {
    const TQLMPageManager& pages = Pages();
    // The stored counter is reused only while the page cache's change count and discard count
    // match those recorded.
    if (readMap_.Valid && readMap_.SessionID == sessionID &&
        readMap_.Changes == pages.ChangeCount() && readMap_.Discards == pages.DiscardCount()) {
        counter = readMap_.Counter;
        return false;
    }
    const bool reloaded = LoadPageMapForRead(sessionID, counter);
    // The change count is recorded after the load or check, for the next step's comparison.
    readMap_.Changes = pages.ChangeCount();
    return reloaded;
}

void TQLMDiskTableData::SavePageMap(int32_t sessionID) {
    readMap_.Valid = false;
    Rows().SavePageMap(sessionID);
}

void TQLMDiskTableData::SavePageMapState() {
    readMap_.Valid = false;
    // Only one saved state may exist at a time; a second save raises 10841.
    if (pageMapState_)
        throw EQLMException(10841, "Stat already saved - cannot save it once more");
    pageMapState_ = Rows().SavePageMapState();
}

void TQLMDiskTableData::RestorePageMapState() {
    readMap_.Valid = false;
    // Passes the saved state's pointer, which is nullptr when no state was saved.
    Rows().RestorePageMapState(pageMapState_.get());
}

void TQLMDiskTableData::DropPageMapState() {
    pageMapState_.reset();
}

// Cannot throw, so it can run inside catch handlers before the original error is rethrown. The
// session's pages are rolled back, ignoring errors, and a loaded table then reads its state again.
void TQLMDiskTableData::RecoverFromFailedWrite(int32_t sessionID) noexcept {
    CountRowChange();
    try {
        Pages().RollbackSessionPages(sessionID);
    } catch (...) {
    }
    if (!loaded_ || !RecordManager())
        return;
    try {
        ReloadState(sessionID);
    } catch (...) {
        // The next operation reads the state again or reports the damage.
    }
}

// Internal files kept loaded (those of a table open exclusively) would
// else give back what they held, not what the pages hold now.
void TQLMDiskTableData::ReloadState(int32_t sessionID) {
    mostUpdatedFile_->ForgetFileState();
    Rows().ForgetFileState();
    ReadMostUpdatedRecord(sessionID);
    LoadPageMap(sessionID);
}

// The table counts as in use when this object has its state loaded, or when another disk table
// object of the same name, compared without case, has its state loaded.
bool TQLMDiskTableData::TableInUse() const {
    if (loaded_)
        return true;
    for (TQLMTableData* table : Database().TableDataList()) {
        if (table == this || !TQLMCollation::SameUpperCase(table->TableName(), TableName()))
            continue;
        if (const auto* disk = dynamic_cast<const TQLMDiskTableData*>(table))
            if (disk->Loaded())
                return true;
    }
    return false;
}

void TQLMDiskTableData::WithTablesLock(int32_t lockCode, int32_t unlockCode,
                                       const std::function<void()>& work) {
    // The lock is tried at least once, whatever the retry count.
    const TQLMLockParams params{std::max(retry_.RetryCount, 1), retry_.Delay};
    if (!TryWithRetries(params, [this] { return diskDatabase_.LockTables(); }))
        throw EQLMException::CreateFmt(lockCode, "Error locking Tables in database '%s'",
                                       {diskDatabase_.Name()});
    try {
        // If the work throws, the lock is released and the work's error is rethrown. A failed
        // unlock after successful work raises unlockCode.
        work();
    } catch (...) {
        diskDatabase_.UnlockTables();
        throw;
    }
    if (!diskDatabase_.UnlockTables())
        throw EQLMException::CreateFmt(unlockCode, "Error unlocking Tables in database '%s'",
                                       {diskDatabase_.Name()});
}

// ---- creating, deleting, emptying and renaming tables

void TQLMDiskTableData::CreateTable(TQLMCursor& cursor, const TQLMFieldDefs& fieldDefs,
                                    const TQLMConstraintDefs& constraintDefs,
                                    const TQLMIndexDefs& indexDefs) {
    // A table of the same name is dropped first, under the tables lock. The new entry and its four
    // internal files are then created as the internal session, the definitions written, and the
    // whole committed and flushed.
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    DropParkedState();
    TakeSession(cursor);
    if (fieldDefs.GetCount() == 0)
        throw EQLMException(10025, "Error creating table - no fields were specified");
    CheckFieldDefs(fieldDefs);
    CheckIndexDefs(indexDefs);
    CheckConstraintDefs(constraintDefs);
    if (TableInUse())
        throw InUse(10779, TableName());
    if (!diskDatabase_.TableList())
        throw EQLMException(11623, "Nil pointer occured");
    MakeFileObjects();
    const std::string name = cursor.TableName;
    SetTableName(name);
    TQLMDiskPageManager& pages = *diskDatabase_.DiskPageManager();
    TQLMTableListFile& tables = *diskDatabase_.TableList();
    // A table of that name is replaced, its foreign keys ignored.
    WithTablesLock(11503, 11504, [&] {
        // DropTableStorage is told not to take the tables lock, because WithTablesLock already
        // holds it here.
        if (tables.FindEntry(name, entry_))
            DropTableStorage(cursor.Session, true, false);
    });
    TakeSession(QLMInternalSessionID);
    const int32_t engine = QLMInternalSessionID;
    try {
        WithTablesLock(10616, 10617, [&] {
            TQLMTableListEntry entry;
            entry.SetName(name);
            const int32_t tableID = tables.NextTableID();
            entry.SetTableID(tableID);
            entry.SetMetadataFileID(metadataFile_->CreateFile(engine, tableID));
            entry.SetMostUpdatedFileID(mostUpdatedFile_->CreateFile(engine, tableID));
            // The page map file is created through a temporary object; only the file ID it returns
            // is kept.
            entry.SetPFSMapFileID(TQLMTablePFSMapFile(pages, {}).CreateFile(tableID));
            entry.SetLocksFileID(
                TQLMTableLocksFile(pages, retry_)
                    .CreateFile(std::max(diskDatabase_.MaxSessionCount(), 1), tableID));
            tables.AddEntry(entry);
            entry_ = entry;
        });
        CreateSequenceManager();
        SetFieldDefs(fieldDefs);
        SetIndexDefs(indexDefs);
        SetConstraintDefs(constraintDefs);
        CreateAutoincSequences();
        CreateRecordManager(entry_.PFSMapFileID());
        GetRecordSizes(cursor);
        // The referenced tables learn of the foreign keys, which take the
        // names of their actions there.
        if (ConstraintManager()->ConstraintDefs().HasForeignKeys)
            CreateForeignKeyActions(cursor);
        TakeSession(engine);
        WriteMetadata(engine);
        mostUpdatedFile_->OpenFile(entry_.MostUpdatedFileID(), false);
        WriteMostUpdatedRecord(engine);
        Commit(engine);
        Flush();
    } catch (...) {
        FreeManagers();
        RecoverFromFailedWrite(engine);
        throw;
    }
    // The managers are freed on success too, so creating a table never leaves its state loaded.
    FreeManagers();
}

// The table's storage and its entry go in one commit of the engine's
// session, under the table's X lock.
void TQLMDiskTableData::DropTableStorage(TQLMBaseSession* session, bool ignoreForeignKeys,
                                         bool takeTablesLock) {
    const int32_t engine = QLMInternalSessionID;
    TakeSession(engine);
    const std::string name = TableName();
    // The lock is taken before loading. Failing to get it raises 10783.
    if (!TakeTableLockAs(name, 5))
        throw TableLockFailed(10783, "X", name);
    const bool wasExclusive = exclusive_;
    try {
        // exclusive_ is forced on so that LoadTableState loads the page map as well. The old value
        // is put back on both success and failure.
        exclusive_ = true;
        LoadTableState(engine);
        TQLMTableData::DeleteTable(session, ignoreForeignKeys, false);
        TakeSession(engine);
        // The indexes and rows are removed, and the page map file deleted, while the state is
        // still loaded. The other internal files go after the state is unloaded.
        IndexManager()->DropAllIndexes(engine);
        LoadPageMap(engine);
        Rows().EmptyTable(engine);
        Rows().PageMaps().MapFile().DeleteFile(engine, entry_.PFSMapFileID());
        UnloadTableState(engine);
        metadataFile_->DeleteFile(engine, entry_.MetadataFileID());
        mostUpdatedFile_->DeleteFile(engine, entry_.MostUpdatedFileID());
        TQLMTableLocksFile locks(*diskDatabase_.DiskPageManager(), retry_);
        locks.OpenFile(entry_.LocksFileID());
        locks.DeleteFile();
        auto removeEntry = [&] { diskDatabase_.TableList()->DeleteEntry(name); };
        // takeTablesLock is false when the caller already holds the tables lock, as CreateTable
        // does.
        if (takeTablesLock)
            WithTablesLock(10785, 10786, removeEntry);
        else
            removeEntry();
        Commit(engine);
        Flush();
    } catch (...) {
        // On failure the state is unloaded and the engine session rolled back. The table lock is
        // then released, with its result ignored, before the error is rethrown.
        exclusive_ = wasExclusive;
        if (loaded_)
            UnloadTableState(engine);
        RecoverFromFailedWrite(engine);
        ReleaseTableLockAs(name, 5);
        throw;
    }
    exclusive_ = wasExclusive;
    if (!ReleaseTableLockAs(name, 5))
        throw TableUnlockFailed(10784, "X", name);
}

void TQLMDiskTableData::DeleteTable(TQLMBaseSession* session, bool ignoreForeignKeys,
                                    bool /*force*/) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    DropParkedState();
    TakeSession(session ? session->SessionID : QLMInternalSessionID);
    if (TableInUse())
        throw InUse(10782, TableName());
    bool exists = false;
    // FindEntry also fills entry_, which DropTableStorage uses for the file IDs.
    WithTablesLock(10616, 10624,
                   [&] { exists = diskDatabase_.TableList()->FindEntry(TableName(), entry_); });
    if (!exists)
        throw EQLMException::CreateFmt(10780, "Table '%s' does not exist in the database file '%s'",
                                       {TableName(), diskDatabase_.Name()});
    DropTableStorage(session, ignoreForeignKeys, true);
}

void TQLMDiskTableData::EmptyTable(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    DropParkedState();
    const int32_t sessionID = TakeSession(cursor);
    if (TableInUse())
        throw InUse(10785, TableName());
    // Emptying is refused inside the cursor's transaction, with 10836.
    if (SessionInTransaction(cursor.Session))
        throw InsideTransaction(10836);
    // The cursor stays attached for the whole operation and is detached on every path. A detach
    // that fails during error handling is ignored so that the original error is rethrown.
    AttachCursor(cursor);
    try {
        TakeSession(cursor);
        // Emptying is refused, with 11493, when a foreign key with a delete action references this
        // table.
        if (ConstraintManager()->ConstraintDefs().HasDeleteActions())
            throw EQLMException::CreateFmt(11493,
                                           "Cannot empty table '%s' - foreign key(s) with delete "
                                           "action referencing this table exists",
                                           {TableName()});
        try {
            // The page map is loaded before the rows are emptied, and saved again afterwards, so
            // the emptied map goes into the same commit.
            LoadPageMap(sessionID);
            Rows().EmptyTable(sessionID);
            ClearAllIndexes(sessionID);
            WriteMostUpdatedRecord(sessionID);
            SavePageMap(sessionID);
            Commit(sessionID);
            Flush();
        } catch (...) {
            RecoverFromFailedWrite(sessionID);
            throw;
        }
    } catch (...) {
        try {
            DetachCursor(cursor);
        } catch (...) {
        }
        throw;
    }
    DetachCursor(cursor);
}

void TQLMDiskTableData::RenameTable(TQLMCursor& cursor, const std::string& newName) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    DropParkedState();
    const int32_t sessionID = TakeSession(cursor);
    const std::string oldName = TableName();
    if (TableInUse())
        throw InUse(10789, oldName);
    TQLMTableListFile& tables = *diskDatabase_.TableList();
    // The new name may differ from the old one in letter case alone. Any other new name must not
    // belong to an existing table.
    WithTablesLock(10790, 10794, [&] {
        // Only the letter case may change to a name the table has already.
        if (!TQLMCollation::SameUpperCase(oldName, newName) && tables.TableExists(newName))
            throw EQLMException::CreateFmt(
                11490, "Cannot rename table '%s' to '%s' - table with such name already exists",
                {oldName, newName});
        if (!tables.FindEntry(oldName, entry_))
            throw EQLMException::CreateFmt(10791,
                                           "Table '%s' does not exist in the database file '%s'",
                                           {oldName, diskDatabase_.Name()});
    });
    if (!TakeTableLockAs(oldName, 5))
        throw TableLockFailed(10792, "X", oldName);
    try {
        // The definitions are renamed while the state is loaded, then written. The table list
        // entry is renamed under the tables lock after the state is unloaded.
        LoadTableState(sessionID);
        TQLMTableData::RenameTable(cursor, newName);
        TakeSession(cursor);
        WriteMetadata(sessionID);
        UnloadTableState(sessionID);
        WithTablesLock(11507, 11508, [&] { tables.RenameEntry(oldName, newName); });
        Commit(sessionID);
        // Both the cursor's session and the internal session are committed, before the single
        // flush.
        Commit(QLMInternalSessionID);
        Flush();
    } catch (...) {
        // On failure the old name is restored, and both sessions are rolled back, before the table
        // lock is released.
        SetTableName(oldName);
        if (loaded_)
            UnloadTableState(sessionID);
        RecoverFromFailedWrite(sessionID);
        RecoverFromFailedWrite(QLMInternalSessionID);
        ReleaseTableLockAs(oldName, 5);
        throw;
    }
    // Only after success do the object and its entry take the new name.
    SetTableName(newName);
    entry_.SetName(newName);
    if (!ReleaseTableLockAs(oldName, 5))
        throw TableUnlockFailed(10793, "X", oldName);
}

// ---- definitions that change while the table is open

void TQLMDiskTableData::SaveMetadata(int32_t sessionID) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    // Writes the metadata as this session and commits and flushes it on its own. The constraint
    // and reference changes below rely on this after changing the definitions in memory.
    TakeSession(sessionID);
    WriteMetadata(sessionID);
    Commit(sessionID);
    Flush();
}

void TQLMDiskTableData::AddForeignKey(TQLMCursor& cursor,
                                      const TQLMConstraintDefForeignKey& foreignKey) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    TQLMTableData::AddForeignKey(cursor, foreignKey);
    SaveMetadata(sessionID);
}

void TQLMDiskTableData::DeleteConstraint(TQLMCursor& cursor, const std::string& name,
                                         bool fromPartner, bool cascade) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    TQLMTableData::DeleteConstraint(cursor, name, fromPartner, cascade);
    SaveMetadata(sessionID);
}

void TQLMDiskTableData::RenameReferencedTable(TQLMCursor& cursor, const std::string& oldName,
                                              const std::string& newName) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    TQLMTableData::RenameReferencedTable(cursor, oldName, newName);
    SaveMetadata(sessionID);
}

void TQLMDiskTableData::RenameField(TQLMCursor& cursor, const std::string& oldName,
                                    const std::string& newName) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    const int32_t sessionID = TakeSession(cursor);
    // Renaming a field needs the table loaded and open exclusively, and no transaction.
    if (!loaded_ || !exclusive_)
        throw NotExclusive(10804, TableName());
    if (inTransaction_ || SessionInTransaction(cursor.Session))
        throw InsideTransaction(10837);
    TQLMTableData::RenameField(cursor, oldName, newName);
    WriteMetadata(sessionID);
    Commit(sessionID);
    Flush();
}

void TQLMDiskTableData::AddIndex(const TQLMIndexDef& indexDef, TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    const int32_t sessionID = TakeSession(cursor);
    // Adding an index needs an exclusive cursor and no transaction.
    if (!cursor.Exclusive)
        throw NotExclusive(10609, TableName());
    if (inTransaction_ || SessionInTransaction(cursor.Session))
        throw InsideTransaction(10834);
    WriteIndexChange(sessionID, [&] {
        // An exclusive table loaded its page map in LoadTableState. Any other table loads it
        // before the index is built.
        if (!exclusive_)
            LoadPageMap(sessionID);
        TQLMTableData::AddIndex(indexDef, cursor);
    });
}

void TQLMDiskTableData::DeleteIndex(int32_t indexID, TQLMCursor* cursor) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    // With no cursor the change runs as the internal session, and the exclusive-cursor check is
    // skipped.
    const int32_t sessionID = cursor ? TakeSession(*cursor) : QLMInternalSessionID;
    TakeSession(sessionID);
    if (cursor && !cursor->Exclusive)
        throw NotExclusive(10610, TableName());
    if (inTransaction_ || (cursor && SessionInTransaction(cursor->Session)))
        throw InsideTransaction(10835);
    WriteIndexChange(sessionID, [&] { TQLMTableData::DeleteIndex(indexID, cursor); });
}

// After the change, the most-updated record (which holds the index definitions) and the metadata
// are written and committed together. A failure rolls the session back; the flush comes only after
// a successful commit.
void TQLMDiskTableData::WriteIndexChange(int32_t sessionID, const std::function<void()>& change) {
    try {
        change();
        TakeSession(sessionID);
        WriteMostUpdatedRecord(sessionID);
        WriteMetadata(sessionID);
        Commit(sessionID);
    } catch (...) {
        RecoverFromFailedWrite(sessionID);
        throw;
    }
    Flush();
}

void TQLMDiskTableData::DeleteAllIndexes(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    TQLMPageWriteHold writing(GetPageManager());
    const int32_t sessionID = TakeSession(cursor);
    if (!cursor.Exclusive)
        throw NotExclusive(10611, TableName());
    // Unlike WriteIndexChange, only the most-updated record is written, and a failure here is not
    // rolled back.
    TQLMTableData::DeleteAllIndexes(cursor);
    TakeSession(cursor);
    WriteMostUpdatedRecord(sessionID);
    Commit(sessionID);
    Flush();
}

// ---- row IDs: the page number above the bits of the item number

namespace {

// Counts the bits up to and including the highest set bit. For example, 0 gives 0, 1 gives 1, and
// 100 gives 7.
int32_t SignificantBits(uint32_t value) {
    int32_t bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

} // namespace

int64_t TQLMDiskTableData::GetRowIDLimit() {
    TQLMTableDataLock guard(*this);
    // For example, 100 records per page gives 7 item bits, and 5000 pages gives 13 page bits. The
    // limit is then 2^(7 + 13 + 1) = 2^21, and it is never above 2^62.
    const int32_t itemBits =
        SignificantBits(static_cast<uint32_t>(Rows().RecordsPerPage()) & 0xFFFFu);
    const int32_t pageBits = SignificantBits(static_cast<uint32_t>(Pages().GetPageCount()));
    return int64_t{1} << std::min(itemBits + pageBits + 1, 62);
}

// Computed in 64 bits: the same numbers as 32-bit row IDs for every page
// that fits them, and still distinct for files beyond.
int64_t TQLMDiskTableData::RecordIDToRowID(const TQLMRecordID& recordID) {
    TQLMTableDataLock guard(*this);
    const int32_t bits = SignificantBits(static_cast<uint32_t>(Rows().RecordsPerPage()) & 0xFFFFu);
    // For example, with 7 item bits, page 3 and item 5 give (3 << 7) | 5 = 389.
    const int64_t mask = (int64_t{1} << bits) - 1;
    return (static_cast<int64_t>(static_cast<uint32_t>(recordID.PageNo)) << bits) |
           (static_cast<int64_t>(static_cast<uint16_t>(recordID.PageItemNo)) & mask);
}

void TQLMDiskTableData::RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) {
    TQLMTableDataLock guard(*this);
    const int32_t bits = SignificantBits(static_cast<uint32_t>(Rows().RecordsPerPage()) & 0xFFFFu);
    const int64_t mask = (int64_t{1} << bits) - 1;
    // The inverse of RecordIDToRowID: 389 with 7 item bits gives page 389 >> 7 = 3 and item 389 &
    // 127 = 5.
    recordID.PageNo = static_cast<int32_t>(static_cast<uint64_t>(rowID) >> bits);
    recordID.PageItemNo = static_cast<uint16_t>(rowID & mask);
}

int TQLMDiskTableData::CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) {
    // Orders by page number first, then by item number within the page.
    if (a.PageNo != b.PageNo)
        return a.PageNo > b.PageNo ? 1 : -1;
    if (a.PageItemNo != b.PageItemNo)
        return a.PageItemNo > b.PageItemNo ? 1 : -1;
    return 0;
}
