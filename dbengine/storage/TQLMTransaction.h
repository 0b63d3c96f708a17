#pragma once

#include "dbengine/storage/TQLMPageWriteHold.h"
#include "dbengine/storage/TQLMTableLockItemForSession.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class TQLMBaseSession;
class TQLMDatabaseData;
class TQLMPageManager;

// A session's transaction on a disk database. It holds the table locks it
// took (one lock item per table, counting its own locks) until it ends:
// opening a table inside it takes IS and S (or X), the first change of a
// table IRW, and the commit RW on every changed table, so a commit waits for
// no reader and is refused while another session reads a changed table.
// Changes stay in the session's pages until the commit writes them; a
// rollback drops them and puts every cursor of the session back where it
// stood when the transaction started. The database's pages are held for
// writing from the start to the end (TQLMPageWriteHold): what the
// transaction reads and changes is then what another process committed
// last, and no other process commits meanwhile.
class TQLMTransaction {
public:
    // Starts: the session's current table locks pass to the transaction
    // (only IS and X may be held), every open table with a cursor of the
    // session begins the transaction and those cursors keep their position.
    TQLMTransaction(TQLMBaseSession& session, TQLMDatabaseData& database);
    TQLMTransaction(const TQLMTransaction&) = delete;
    TQLMTransaction& operator=(const TQLMTransaction&) = delete;
    ~TQLMTransaction() = default;

    // Frees the transaction; one that was neither committed nor rolled back
    // raises 10819 once it is gone.
    static void Free(std::unique_ptr<TQLMTransaction>& transaction);

    // With `flush` the file is also flushed after the pages are written,
    // and the commit is durable when this returns. A commit that fails
    // leaves the database as it was before the transaction, in the file and
    // in memory, and the cursors where they stood then: it ends as a
    // rollback would. A durable commit whose durability the file cannot
    // confirm ends as committed and raises 11641.
    void Commit(bool flush);
    void Rollback();
    // A cursor of the session opens the table inside the transaction.
    void LockTable(const std::string& tableName, bool exclusive);
    // The session is about to change the table.
    void LockTableForUpdate(const std::string& tableName);
    // Gives back every lock the transaction holds.
    void ReleaseLocks();

    bool Finished() const noexcept { return finished_; }
    int32_t SessionID() const noexcept { return sessionID_; }
    const std::vector<TQLMTableLockItemForSession>& LockItems() const noexcept {
        return lockItems_;
    }

private:
    TQLMTableLockItemForSession& LockItem(const std::string& tableName);
    TQLMTableLockItemForSession* FindLockItem(const std::string& tableName);
    void LockOrRaise(TQLMTableLockItemForSession& item, int lockType, int32_t nativeError);
    void SaveCursorPositions();
    void RestoreCursorPositions();
    void AbandonStart() noexcept;
    // The one way back to the last committed state, for a rollback and a
    // failed commit.
    std::exception_ptr BackToLastCommit() noexcept;
    void EndAfterError() noexcept;
    // The transaction is over, committed or not.
    void Finish() noexcept;

    TQLMBaseSession& session_;
    int32_t sessionID_;
    TQLMDatabaseData& database_;
    TQLMPageWriteHold writing_;
    bool finished_ = false;
    std::vector<TQLMTableLockItemForSession> lockItems_;
};
