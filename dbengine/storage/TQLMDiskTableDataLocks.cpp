// The disk table's lock protocol: cursors attaching and detaching, table
// and record locks with retries, read brackets, the page cache's reload
// question, and the table's part in a session's transaction.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/QLMTableLockErrors.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMDiskTableData.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableDataLock.h"
#include "dbengine/storage/TQLMTableListFile.h"
#include "dbengine/storage/TQLMTableLocksManager.h"
#include "dbengine/storage/TQLMTemporaryPageManager.h"
#include "dbengine/storage/TQLMTransaction.h"
#include "platform/os/TClock.h"

#include <algorithm>
#include <exception>

// ---- table and record locks

bool TQLMDiskTableData::TakeTableLockAs(const std::string& tableName, int lockType) {
    TQLMTableLocksManager* locks = diskDatabase_.TableLocksManager();
    if (!locks)
        return false;
    const int32_t sessionID = SessionID();
    auto attempt = [&] { return locks->LockTable(lockEntry_, tableName, sessionID, lockType); };
    // Every read takes a lock, nearly always granted at once: the first
    // attempt goes without the retry loop's function object.
    if (attempt())
        return true;
    // The rest of at least one attempt and a pause after each, as the loop
    // makes them.
    Sleep(retry_.Delay);
    const TQLMLockParams rest{std::max(retry_.RetryCount, 1) - 1, retry_.Delay};
    // One reference captured: the attempt fits the function object without
    // an allocation.
    return TryTableLockWithRetries(rest, [&attempt](int32_t) { return attempt(); });
}

bool TQLMDiskTableData::ReleaseTableLockAs(const std::string& tableName, int lockType) {
    TQLMTableLocksManager* locks = diskDatabase_.TableLocksManager();
    if (!locks)
        return false;
    try {
        return locks->UnlockTableType(lockEntry_, tableName, SessionID(), lockType);
    } catch (const EQLMException&) {
        return false; // the caller reports it with its own code
    }
}

bool TQLMDiskTableData::TakeTableLock(int lockType) {
    return TakeTableLockAs(TableName(), lockType);
}

bool TQLMDiskTableData::ReleaseTableLock(int lockType) {
    return ReleaseTableLockAs(TableName(), lockType);
}

bool TQLMDiskTableData::TakeRecordLock() {
    TQLMTableLocksManager* locks = diskDatabase_.TableLocksManager();
    if (!locks)
        return false;
    const int32_t sessionID = SessionID();
    auto attempt = [&] {
        return locks->LockRecord(lockEntry_, TableName(), sessionID, recordToLock_);
    };
    // A statement locks every row it writes, nearly always granted at once:
    // the first attempt goes without the retry loop's function object.
    if (attempt())
        return true;
    Sleep(retry_.Delay);
    const TQLMLockParams rest{std::max(retry_.RetryCount, 1) - 1, retry_.Delay};
    return TryTableLockWithRetries(rest, [&attempt](int32_t) { return attempt(); });
}

bool TQLMDiskTableData::ReleaseRecordLock() {
    TQLMTableLocksManager* locks = diskDatabase_.TableLocksManager();
    if (!locks)
        return false;
    try {
        return locks->UnlockRecord(lockEntry_, TableName(), SessionID());
    } catch (const EQLMException&) {
        return false;
    }
}

bool TQLMDiskTableData::ReleaseHeldRecordLock() {
    TQLMTableLocksManager* locks = diskDatabase_.TableLocksManager();
    return !locks || locks->UnlockHeldRecord(lockEntry_, TableName(), SessionID());
}

bool TQLMDiskTableData::HoldsRecordLock() {
    TQLMTableLocksManager* locks = diskDatabase_.TableLocksManager();
    return locks && locks->HoldsRecordLock(lockEntry_, TableName(), SessionID());
}

bool TQLMDiskTableData::SessionInTransaction(const TQLMBaseSession* session) {
    return session && const_cast<TQLMBaseSession*>(session)->InTransaction();
}

TQLMTransaction* TQLMDiskTableData::TransactionOf(TQLMBaseSession* session, int32_t nativeError) {
    TQLMTransaction* transaction = session ? session->Transaction() : nullptr;
    if (!transaction)
        throw EQLMException(nativeError, "Nil pointer occured");
    return transaction;
}

void TQLMDiskTableData::LockForWrite(TQLMCursor& cursor, bool inSessionTransaction,
                                     int32_t lockCode) {
    if (inSessionTransaction) {
        TransactionOf(cursor.Session, 11620)->LockTableForUpdate(TableName());
        return;
    }
    if (!LockRW())
        throw TableLockFailed(lockCode, "RW", TableName());
}

void TQLMDiskTableData::UnlockForWrite(bool inSessionTransaction, int32_t unlockCode) {
    if (!inSessionTransaction && !UnlockRW())
        throw TableUnlockFailed(unlockCode, "RW", TableName());
}

void TQLMDiskTableData::LockRecord(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    TakeSession(cursor);
    recordToLock_ = cursor.CurrentRecordID;
    // Outside a transaction a probe: no other session is changing the table.
    if (!SessionInTransaction(cursor.Session)) {
        if (!LockIntentRW())
            throw TableLockFailed(10552, "IRW", TableName());
        if (!UnlockIntentRW())
            throw TableUnlockFailed(10554, "IRW", TableName());
    }
    if (!TakeRecordLock())
        throw RecordLockFailed(10583, QLMCannotLockRecord, TableName(), recordToLock_);
}

void TQLMDiskTableData::UnlockRecord(TQLMCursor& cursor, bool keepLock) {
    TQLMTableDataLock guard(*this);
    TakeSession(cursor);
    TQLMTableData::UnlockRecord(cursor, keepLock);
    TakeSession(cursor);
    if (!keepLock && !ReleaseRecordLock())
        throw RecordLockFailed(10581, QLMCannotUnlockRecord, TableName(), recordToLock_);
}

// ---- cursors

void TQLMDiskTableData::AttachCursor(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (sessionID < 0)
        throw EQLMException::CreateFmt(10669, "Error - invalid session ID = %d", {sessionID});
    if (std::find(Cursors().begin(), Cursors().end(), &cursor) != Cursors().end())
        return;
    const bool wasLoaded = loaded_;
    const bool reused = !wasLoaded && TakeParkedState(cursor, sessionID);
    if (reused) {
        exclusive_ = false;
        exclusiveSessionID_ = sessionID;
    } else if (!wasLoaded) {
        MakeFileObjects();
        TQLMTableListFile* tables = diskDatabase_.TableList();
        if (!tables)
            throw EQLMException(11623, "Nil pointer occured");
        bool found = false;
        WithTablesLock(10796, 10798, [&] { found = tables->FindEntry(cursor.TableName, entry_); });
        if (!found)
            throw EQLMException::CreateFmt(10797,
                                           "Table '%s' does not exist in the database file '%s'",
                                           {cursor.TableName, diskDatabase_.Name()});
        SetTableName(entry_.Name());
        exclusive_ = cursor.Exclusive;
        exclusiveSessionID_ = sessionID;
    } else if (exclusive_ && sessionID != exclusiveSessionID_) {
        // The session that holds the table exclusively may open it again:
        // its own foreign-key checks read the table through a second cursor.
        throw EQLMException::CreateFmt(
            10810, "Error - table '%s' is already opened in exclusive mode", {TableName()});
    }
    const int lockType = cursor.Exclusive ? ltX : ltIS;
    if (!TakeTableLock(lockType)) {
        if (reused)
            ParkOrUnloadTableState(sessionID);
        throw cursor.Exclusive ? TableLockFailed(10799, "X", TableName())
                               : TableLockFailed(10800, "IS", TableName());
    }
    try {
        if (SessionInTransaction(cursor.Session))
            TransactionOf(cursor.Session, 11627)->LockTable(TableName(), cursor.Exclusive);
        if (!wasLoaded && !reused) {
            inTransaction_ = false;
            LoadStampedTableState(cursor.Exclusive, sessionID);
        }
        // Also a table that other sessions have loaded joins the transaction.
        if (SessionInTransaction(cursor.Session))
            BeginTransaction(sessionID);
        TakeSession(cursor);
        TQLMTableData::AttachCursor(cursor);
    } catch (...) {
        if (!wasLoaded && loaded_) {
            try {
                UnloadTableState(sessionID);
            } catch (...) {
            }
        }
        TakeSession(sessionID);
        ReleaseTableLock(lockType);
        throw;
    }
}

void TQLMDiskTableData::DetachCursor(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    if (!loaded_ || std::find(Cursors().begin(), Cursors().end(), &cursor) == Cursors().end())
        return;
    const int32_t sessionID = TakeSession(cursor);
    TQLMTableData::DetachCursor(cursor);
    std::exception_ptr failure;
    const int32_t openBrackets = ReadNesting();
    if (Cursors().empty()) {
        // A read bracket left open would keep its S locks for good.
        for (TReadLock held : readLocks_)
            if (held != rlNone)
                UnlockSharedAs(held == rlLockedOnTrust);
        readLocks_.clear();
        try {
            ParkOrUnloadTableState(sessionID);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (sessionID < 0)
        throw EQLMException::CreateFmt(10801, "Error - invalid session ID = %d", {sessionID});
    TakeSession(sessionID);
    if (!ReleaseTableLock(cursor.Exclusive ? ltX : ltIS))
        throw cursor.Exclusive ? TableUnlockFailed(10802, "X", TableName())
                               : TableUnlockFailed(10803, "IS", TableName());
    if (failure)
        std::rethrow_exception(failure);
    if (Cursors().empty() && openBrackets > 0)
        throw EQLMException::CreateFmt(11246,
                                       "UnlockTable was not called - table is still locked for "
                                       "read (mode s). Number of locks = %d",
                                       {openBrackets});
}

// ---- read brackets

bool TQLMDiskTableData::LockShared() {
    bool trusted = false;
    return LockSharedAs(false, trusted);
}

bool TQLMDiskTableData::UnlockShared() {
    return UnlockSharedAs(false);
}

// The analysis cannot follow a lock handed back to the caller through the
// returned pointer, taken only when there is one.
TQLMPageManager* TQLMDiskTableData::HoldPageCache() QLM_NO_THREAD_SAFETY_ANALYSIS {
    TQLMPageManager* pages = GetPageManager();
    if (pages)
        pages->Lock();
    return pages;
}

bool TQLMDiskTableData::LockSharedAs(bool trust, bool& trusted, TQLMPageManager** holdPages) {
    trusted = false;
    if (!TakeTableLock(1))
        return false;
    try {
        if (holdPages)
            *holdPages = HoldPageCache();
        if (TQLMDiskPageManager* pages = diskDatabase_.DiskPageManager())
            trusted = pages->BeginFileRead(trust);
    } catch (...) {
        ReleaseTableLock(1);
        throw;
    }
    return true;
}

const void* TQLMDiskTableData::BeginStepRead(TQLMPageManager*& holdPages) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::StepReads))
        return nullptr;
    const TQLMDiskPageManager* file = diskDatabase_.DiskPageManager();
    TQLMTableLocksManager* locks = diskDatabase_.TableLocksManager();
    if (!file || !file->Exclusive() || !locks)
        return nullptr;
    const void* step = locks->BeginStepRead(lockEntry_, TableName(), SessionID());
    if (step)
        holdPages = HoldPageCache();
    return step;
}

void TQLMDiskTableData::EndStepRead(const void* step) noexcept {
    TQLMTableLocksManager::EndStepRead(step);
}

bool TQLMDiskTableData::UnlockSharedAs(bool trusted) {
    if (TQLMDiskPageManager* pages = diskDatabase_.DiskPageManager())
        pages->EndFileRead(trusted);
    return ReleaseTableLock(1);
}

bool TQLMDiskTableData::TrustedReadStale() const noexcept {
    const TQLMDiskPageManager* pages = diskDatabase_.DiskPageManager();
    return pages && pages->TrustedReadStale();
}

// A restricted cursor builds its bitmap on its first step and keeps it, and
// a record filter is the caller's code: such steps run only once. A file
// opened exclusively makes no lock call for a read to save: no other process
// commits to it, so no read would go stale, and the copy of the cursor's
// place and buffer kept for a second run is not made.
bool TQLMDiskTableData::MayReadOnTrust(const TQLMCursor& cursor) const noexcept {
    if (!cursor.RecordBuffer || HasBlobs() || cursor.RecordFilter || cursor.IsDistinct())
        return false;
    if (const TQLMDiskPageManager* pages = diskDatabase_.DiskPageManager();
        pages && pages->Exclusive())
        return false;
    return !cursor.IsRestricted() || (cursor.RecordBitmap && cursor.RecordBitmap->Active());
}

void TQLMDiskTableData::BeginRead(int32_t sessionID) {
    TQLMTableDataLock guard(*this);
    BeginReadAs(sessionID, false);
}

bool TQLMDiskTableData::BeginReadAs(int32_t sessionID, bool trust, bool stepped) {
    TakeSession(sessionID);
    bool trusted = false;
    const bool locked = !stepped && LockSharedAs(trust, trusted);
    try {
        if (ReadNesting() == 0) {
            int32_t counter = 0;
            const bool mapRead = ReloadsState() && writeDepth_ == 0;
            const bool reloaded = !mapRead || (stepped ? LoadPageMapForStep(sessionID, counter)
                                                       : LoadPageMapForRead(sessionID, counter));
            // The map just read, or found as the read before left it.
            if (mapRead && readMap_.RecordCount < 0)
                readMap_.RecordCount = Rows().GetRecordCount();
            RecordCountSnapshot = mapRead ? readMap_.RecordCount : Rows().GetRecordCount();
            // A map read afresh goes by the counter read after it, as before.
            ReadStartCounter =
                static_cast<uint32_t>(reloaded ? Pages().GetStateCounter() : counter);
        }
    } catch (...) {
        if (locked)
            UnlockSharedAs(trusted);
        throw;
    }
    readLocks_.push_back(!locked ? rlNone : trusted ? rlLockedOnTrust : rlLocked);
    EnterRead(sessionID);
    return trusted;
}

void TQLMDiskTableData::EndRead(int32_t sessionID) {
    TQLMTableDataLock guard(*this);
    EndReadHeld(sessionID);
}

void TQLMDiskTableData::EndReadHeld(int32_t sessionID) {
    TakeSession(sessionID);
    if (ReadNesting() <= 0)
        return;
    LeaveRead(sessionID);
    const TReadLock held = readLocks_.empty() ? rlNone : readLocks_.back();
    if (!readLocks_.empty())
        readLocks_.pop_back();
    if (held != rlNone)
        UnlockSharedAs(held == rlLockedOnTrust);
}

bool TQLMDiskTableData::NeedsPageReload(int32_t stateCounter) {
    const auto counter = static_cast<uint32_t>(stateCounter);
    if (exclusive_)
        return false;
    if (inTransaction_ && counter >= TransactionStartCounter)
        return false;
    if (ReadNesting() > 0)
        return counter < ReadStartCounter;
    return true;
}

// ---- transactions

void TQLMDiskTableData::BeginTransaction(int32_t sessionID) {
    readMap_.Valid = false;
    TQLMTableDataLock guard(*this);
    if (inTransaction_ || !loaded_)
        return;
    TakeSession(sessionID);
    inTransaction_ = true;
    transactionSessionID_ = sessionID;
    committedSessionID_ = -1;
    if (exclusive_)
        return;
    try {
        TransactionStartCounter = static_cast<uint32_t>(Pages().GetStateCounter());
        ReadMostUpdatedRecord(sessionID);
        LoadPageMap(sessionID);
    } catch (...) {
        inTransaction_ = false;
        throw;
    }
}

void TQLMDiskTableData::CommitTransaction(int32_t sessionID) {
    readMap_.Valid = false;
    CountRowChange();
    TQLMTableDataLock guard(*this);
    if (!inTransaction_ || sessionID != transactionSessionID_)
        return;
    TakeSession(sessionID);
    // A state kept after the transaction's last cursor was written then.
    DropParkedState();
    if (loaded_) {
        WriteMostUpdatedRecord(sessionID);
        SavePageMap(sessionID);
    }
    inTransaction_ = false;
    committedSessionID_ = sessionID;
    if (loaded_ && IndexManager())
        IndexManager()->GetTemporaryPageManager().CommitSessionPages(sessionID);
}

// The transaction has dropped the session's pages already: the state is
// read again from what the file holds, also for a table that is not open
// exclusively, whose index roots may have come from the dropped pages.
void TQLMDiskTableData::RollbackTransaction(int32_t sessionID) {
    readMap_.Valid = false;
    CountRowChange();
    TQLMTableDataLock guard(*this);
    const bool own =
        inTransaction_ ? transactionSessionID_ == sessionID : committedSessionID_ == sessionID;
    if (!own)
        return;
    TakeSession(sessionID);
    inTransaction_ = false;
    committedSessionID_ = -1;
    DropParkedState();
    if (!loaded_ || !RecordManager())
        return;
    if (IndexManager())
        IndexManager()->GetTemporaryPageManager().RollbackSessionPages(sessionID);
    ReloadState(sessionID);
}
