#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TQLMBaseSession;
class TQLMCursor;
class TQLMDatabaseData;

// One open table of a database, shared by every cursor that has it open and
// owned by its database's list of open tables.
//
// This is the part of the table object that its database and the database's
// transactions use: its name, its attached cursors and its transaction hooks.
// The table's own operations (definitions, rows, indexes, BLOBs, search) and
// the disk, temporary and memory kinds come with the table objects.
class TQLMTableData {
public:
    TQLMTableData(TQLMDatabaseData& database, std::string tableName);
    TQLMTableData(const TQLMTableData&) = delete;
    TQLMTableData& operator=(const TQLMTableData&) = delete;
    virtual ~TQLMTableData() = default;

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    TQLMDatabaseData& Database() const noexcept { return database_; }
    const std::string& TableName() const noexcept { return tableName_; }
    void SetTableName(std::string tableName) { tableName_ = std::move(tableName); }

    // The base only keeps the list.
    virtual void AttachCursor(TQLMCursor& cursor);
    virtual void DetachCursor(TQLMCursor& cursor);
    const std::vector<TQLMCursor*>& Cursors() const noexcept { return cursors_; }
    bool HasCursorOfSession(const TQLMBaseSession& session) const;

    // A transaction of the session starts, commits or rolls back on this
    // table (the base does nothing; the disk table keeps its page map and
    // change counter with the transaction).
    virtual void BeginTransaction(int32_t /*sessionID*/) {}
    virtual void CommitTransaction(int32_t /*sessionID*/) {}
    virtual void RollbackTransaction(int32_t /*sessionID*/) {}
    // The database file closes: what the table's indexes keep for the
    // session goes (the base keeps nothing).
    virtual void ReleaseSessionIndexResources(int32_t /*sessionID*/) {}

private:
    std::recursive_mutex lock_;
    TQLMDatabaseData& database_;
    std::string tableName_;
    std::vector<TQLMCursor*> cursors_; // attached, not owned
};
