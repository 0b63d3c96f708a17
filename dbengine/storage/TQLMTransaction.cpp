#include "dbengine/storage/TQLMTransaction.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMDatabaseDataLock.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMTransactionCursor.h"

#include <exception>

namespace {

using TDatabaseLock = TQLMDatabaseDataLock;

// Whether the session has changed, taken or freed pages not yet committed
// or dropped (the session's own thread asks: no other changes them).
bool HasChanges(const TQLMPageManager& pages, int32_t sessionID) {
    const TQLMSessionPages* session = pages.SessionPages(sessionID);
    return session && (!session->DirtyPages.empty() || session->AllocatedPages.Count() > 0 ||
                       session->PagesToFree.Count() > 0 || !session->PlacedPages.Empty());
}

} // namespace

TQLMTransaction::TQLMTransaction(TQLMBaseSession& session, TQLMDatabaseData& database)
    : session_(session), sessionID_(session.SessionID), database_(database),
      writing_(database.PageManager()) {
    std::vector<TQLMTableLockItemForSession> held;
    database_.GetSessionLocks(sessionID_, held);
    for (const TQLMTableLockItemForSession& lock : held) {
        const TQLMTableLockCounters& counts = lock.Counters;
        if (counts.SCount > 0 || counts.IRWCount > 0 || counts.RWCount > 0 || counts.RecordLocked)
            throw EQLMException::CreateFmt(
                10824, "Cannot start transaction due to remaining table locks in table '%s'",
                {lock.TableName});
    }
    try {
        for (const TQLMTableLockItemForSession& lock : held)
            LockTable(lock.TableName, lock.Counters.XCount > 0);
        {
            TDatabaseLock guard(database_);
            for (TQLMTableData* table : database_.TableDataList())
                if (table->HasCursorOfSession(session_))
                    table->BeginTransaction(sessionID_);
        }
        SaveCursorPositions();
    } catch (...) {
        AbandonStart();
        throw;
    }
}

// A start that failed part way (memory refused) ends the tables'
// transactions it began and gives back the locks it took: the session would
// keep them, and no transaction of it could start again. Nothing was written.
void TQLMTransaction::AbandonStart() noexcept {
    try {
        TDatabaseLock guard(database_);
        for (TQLMTableData* table : database_.TableDataList())
            table->RollbackTransaction(sessionID_);
    } catch (...) {
        // The error of the start is the one reported.
    }
    try {
        ReleaseLocks();
    } catch (...) {
        // As above.
    }
}

void TQLMTransaction::Free(std::unique_ptr<TQLMTransaction>& transaction) {
    bool finished = !transaction || transaction->finished_;
    transaction.reset();
    if (!finished)
        throw EQLMException(10819, "Transaction is not finished");
}

TQLMTableLockItemForSession* TQLMTransaction::FindLockItem(const std::string& tableName) {
    // Every row a statement writes asks for its table's item.
    for (TQLMTableLockItemForSession& item : lockItems_)
        if (TQLMCollation::IsUpperCaseOf(item.TableName, tableName))
            return &item;
    return nullptr;
}

TQLMTableLockItemForSession& TQLMTransaction::LockItem(const std::string& tableName) {
    if (TQLMTableLockItemForSession* item = FindLockItem(tableName))
        return *item;
    lockItems_.push_back({TQLMCollation::UpperCase(tableName), {}});
    return lockItems_.back();
}

void TQLMTransaction::LockOrRaise(TQLMTableLockItemForSession& item, int lockType,
                                  int32_t nativeError) {
    if (!database_.LockTable(item.TableName, sessionID_, &item, lockType))
        throw EQLMException::CreateFmt(nativeError,
                                       "Error - cannot lock table in '%s' mode, table name = '%s'",
                                       {LockTypeName(lockType), item.TableName});
}

// A lock the transaction holds already is not asked for again: each
// statement of the transaction opens its tables anew, and every request
// looks the table up in the file's table list. The locks are held alike
// and given back together when the transaction ends.
void TQLMTransaction::LockTable(const std::string& tableName, bool exclusive) {
    TQLMTableLockItemForSession& item = LockItem(tableName);
    if (exclusive) {
        if (item.Counters.XCount == 0)
            LockOrRaise(item, ltX, 10827);
        return;
    }
    if (item.Counters.ISCount == 0)
        LockOrRaise(item, ltIS, 10828);
    if (item.Counters.SCount == 0)
        LockOrRaise(item, ltS, 10829);
}

void TQLMTransaction::LockTableForUpdate(const std::string& tableName) {
    TQLMTableLockItemForSession* item = FindLockItem(tableName);
    if (!item)
        throw EQLMException::CreateFmt(10830, "Error - table '%s' is not opened", {tableName});
    if (item->Counters.IRWCount > 0)
        return;
    LockOrRaise(*item, ltIRW, 10831);
}

void TQLMTransaction::Commit(bool flush) {
    for (TQLMTableLockItemForSession& item : lockItems_) {
        if (item.Counters.IRWCount == 0)
            continue;
        if (!database_.LockTable(item.TableName, sessionID_, &item, ltRW)) {
            Rollback();
            throw EQLMException(10826, "Commit operation failed - rollback called. Some of "
                                       "modified tables are locked by other sessions");
        }
    }
    try {
        {
            TDatabaseLock guard(database_);
            // Also tables whose cursors of the session closed meanwhile: the
            // table's own transaction state ends with the transaction.
            for (TQLMTableData* table : database_.TableDataList())
                table->CommitTransaction(sessionID_);
        }
        if (TQLMPageManager* pages = database_.PageManager()) {
            pages->CommitSessionPages(sessionID_, flush);
            if (flush)
                pages->FlushAfterCommit();
        }
    } catch (const EQLMException& e) {
        // The commit stands, only its durability is not confirmed: the
        // transaction is over as committed, and the caller is told.
        if (e.NativeError() == QLMNativeErrors::kCommitNotConfirmed) {
            EndAfterError();
            throw;
        }
        BackToLastCommit();
        EndAfterError();
        throw;
    } catch (...) {
        BackToLastCommit();
        EndAfterError();
        throw;
    }
    Finish();
    ReleaseLocks();
}

void TQLMTransaction::Rollback() {
    const std::exception_ptr error = BackToLastCommit();
    if (error) {
        EndAfterError();
        std::rethrow_exception(error);
    }
    Finish();
    ReleaseLocks();
}

// What the transaction changed goes, in memory and in the storage: the
// session's pages (where any are left: a commit of them that failed dropped
// them itself, once it had taken the storage back to its last committed
// state), and every table's state of the transaction, read
// again from the storage (also a table that committed its part of a commit
// that failed). A table that cannot read it (the file refuses pages) keeps
// what it has: nothing reads through it then. Every step is made whatever
// an earlier one raised; the first error is handed back.
std::exception_ptr TQLMTransaction::BackToLastCommit() noexcept {
    std::exception_ptr first;
    const auto attempt = [&first](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    if (TQLMPageManager* pages = database_.PageManager())
        attempt([&] {
            if (HasChanges(*pages, sessionID_))
                pages->RollbackSessionPages(sessionID_);
        });
    attempt([&] {
        TDatabaseLock guard(database_);
        for (TQLMTableData* table : database_.TableDataList())
            attempt([&] { table->RollbackTransaction(sessionID_); });
    });
    attempt([&] { RestoreCursorPositions(); });
    return first;
}

// The error raised is the one reported: the locks go whatever they raise.
void TQLMTransaction::EndAfterError() noexcept {
    Finish();
    try {
        ReleaseLocks();
    } catch (...) {
    }
}

void TQLMTransaction::Finish() noexcept {
    finished_ = true;
    writing_.Release();
}

void TQLMTransaction::ReleaseLocks() {
    std::vector<TQLMTableLockItemForSession> items = std::move(lockItems_);
    lockItems_.clear();
    for (const TQLMTableLockItemForSession& item : items)
        if (!database_.UnlockTable(item.TableName, sessionID_, &item))
            throw EQLMException::CreateFmt(10825, "Cannot unlock table '%s' in transaction",
                                           {item.TableName});
}

void TQLMTransaction::SaveCursorPositions() {
    TDatabaseLock guard(database_);
    for (TQLMTableData* table : database_.TableDataList())
        for (TQLMCursor* cursor : table->Cursors())
            if (cursor->Session == &session_)
                if (auto* keeper = dynamic_cast<TQLMTransactionCursor*>(cursor))
                    keeper->SavePosition();
}

void TQLMTransaction::RestoreCursorPositions() {
    TDatabaseLock guard(database_);
    for (TQLMTableData* table : database_.TableDataList())
        for (TQLMCursor* cursor : table->Cursors())
            if (cursor->Session == &session_)
                if (auto* keeper = dynamic_cast<TQLMTransactionCursor*>(cursor))
                    keeper->RestorePosition();
}
