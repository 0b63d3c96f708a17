#pragma once

#include "dbengine/base/QLMThreadSafety.h"
#include "dbengine/base/TQLMSequenceDef.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMReentrantLock.h"
#include "dbengine/storage/TQLMTableData.h"
#include "dbengine/storage/TQLMTableLockItemForSession.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TQLMCursor;
class TQLMDatabaseList;
class TQLMDatabaseSession;

// The shared object behind one database of the process: a database file, or
// the built-in "TEMP" and "MEMORY" databases. Sessions connect to it, cursors
// find their table's object through it, and it hands out object IDs. The
// base answers for a database without a file: every table lock is granted at
// once and none is recorded.
//
// The critical section guards the session list and the list of open tables;
// the session and cursor layers hold it (Lock/Unlock) around longer work.
class TQLMDatabaseData {
public:
    explicit TQLMDatabaseData(std::string name);
    TQLMDatabaseData(const TQLMDatabaseData&) = delete;
    TQLMDatabaseData& operator=(const TQLMDatabaseData&) = delete;
    // Frees the open tables.
    virtual ~TQLMDatabaseData();

    // The checks before the object may go (the disk kind refuses while its
    // file is open); TQLMDatabaseList::Remove calls it.
    virtual void Destroy() {}

    void Lock() QLM_ACQUIRE(lock_) { lock_.lock(); }
    void Unlock() QLM_RELEASE(lock_) { lock_.unlock(); }

    // The database file's name, or "TEMP" / "MEMORY".
    const std::string& Name() const noexcept { return name_; }
    // A new ID for a definition (column, index, constraint, sequence).
    int32_t NextObjectID();
    // The object-ID sequence's current value, which saved memory tables
    // carry so that their definitions' IDs are not handed out again.
    int64_t ObjectIDValue() const;
    // Raises the object-ID sequence to `value` when it is lower.
    void RaiseObjectIDValue(int64_t value);
    // Where the database keeps its pages; none while a disk database is closed.
    TQLMPageManager* PageManager() const noexcept { return pageManager_.get(); }
    int32_t SessionCount() const;
    std::vector<TQLMDatabaseSession*> Sessions() const;
    // The open tables, in the order they were opened.
    std::vector<TQLMTableData*> TableDataList() const;
    // Frees one open table.
    void FreeTableData(TQLMTableData* tableData);
    // The list the object is registered in, if any.
    TQLMDatabaseList* List() const noexcept { return list_; }

    // ---- operations each kind of database may answer in its own way
    virtual void ConnectSession(TQLMDatabaseSession& session);
    virtual void DisconnectSession(TQLMDatabaseSession& session);
    // Frees the object when no session is connected (taking it out of its
    // list); true when it did. The base keeps itself.
    virtual bool FreeIfUnused() { return false; }
    // Appends the names of the database's tables.
    virtual void GetTableNames(std::vector<std::string>& names);
    // Letter case does not matter. The base answers from its open tables,
    // as its GetTableNames: a kind that lists others overrides both.
    virtual bool TableExists(const std::string& tableName);
    virtual void CreateDatabase(TQLMDatabaseSession& /*session*/) {}
    // A new table object for the cursor's table, added to the open tables.
    virtual TQLMTableData* CreateTableData(TQLMCursor& cursor) = 0;
    // The open table of the cursor's table name, letter case aside; null when
    // it is not open.
    TQLMTableData* FindTableData(const TQLMCursor& cursor);
    // FindTableData, else CreateTableData.
    TQLMTableData* GetTableData(TQLMCursor& cursor);
    virtual void Flush() {}
    virtual double GetFileVersion(TQLMDatabaseSession& /*session*/) { return 0; }
    virtual int32_t GetPageCount(TQLMDatabaseSession& /*session*/) { return 0; }
    // The file's change counter, which every commit moves on by one (0 for
    // a database without a file).
    virtual uint32_t GetChangeCounter(TQLMDatabaseSession& /*session*/) { return 0; }
    virtual int32_t GetFreePageCount(TQLMDatabaseSession& /*session*/) { return 0; }
    virtual bool IsEncrypted(TQLMDatabaseSession& /*session*/) { return false; }
    virtual bool HasPassword(TQLMDatabaseSession& /*session*/) { return true; }
    virtual bool CheckPassword(TQLMDatabaseSession& /*session*/) { return true; }
    virtual void EmbedInFile(TQLMDatabaseSession& /*session*/, const std::string& /*hostFileName*/,
                             const std::string& /*targetFileName*/) {}
    virtual void DetachFromHostFile(TQLMDatabaseSession& /*session*/) {}
    virtual bool DatabaseFileExists(TQLMDatabaseSession& /*session*/) { return false; }
    // Appends the session's table locks.
    virtual void GetSessionLocks(int32_t /*sessionID*/,
                                 std::vector<TQLMTableLockItemForSession>& /*locks*/) {}
    // `item`, when given, also counts a granted lock.
    virtual bool LockTable(const std::string& /*tableName*/, int32_t /*sessionID*/,
                           TQLMTableLockItemForSession* /*item*/, int /*lockType*/) {
        return true;
    }
    // Gives back the item's counts, or without an item every lock on the table.
    virtual bool UnlockTable(const std::string& /*tableName*/, int32_t /*sessionID*/,
                             const TQLMTableLockItemForSession* /*item*/) {
        return true;
    }
    virtual void RemoveSessionLocks(int32_t /*sessionID*/) {}

protected:
    // Adds a new open table; returns it.
    TQLMTableData* AddTableData(std::unique_ptr<TQLMTableData> tableData);
    void AddSession(TQLMDatabaseSession& session);
    void RemoveSession(TQLMDatabaseSession& session);
    void SetPageManager(std::unique_ptr<TQLMPageManager> pageManager) {
        pageManager_ = std::move(pageManager);
    }
    const std::vector<TQLMDatabaseSession*>& SessionList() const noexcept QLM_REQUIRES(lock_) {
        return sessions_;
    }
    // The critical section, for the annotations of a database kind's own
    // functions that run under it.
    TQLMReentrantLock& DatabaseLock() const noexcept QLM_RETURN_CAPABILITY(lock_) { return lock_; }

private:
    friend class TQLMDatabaseList;
    // Named in the scoped lock's annotation.
    friend class TQLMDatabaseDataLock;

    mutable TQLMReentrantLock lock_;
    std::vector<TQLMDatabaseSession*> sessions_ QLM_GUARDED_BY(lock_); // connected, not owned
    std::vector<std::unique_ptr<TQLMTableData>> tables_ QLM_GUARDED_BY(lock_);
    std::string name_;
    TQLMSequenceDef objectIDs_ QLM_GUARDED_BY(lock_);
    std::unique_ptr<TQLMPageManager> pageManager_;
    TQLMDatabaseList* list_ = nullptr;
};
