#pragma once

#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMTransaction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQLMDatabaseData;

// The engine-side half of one database component: it binds the component
// to the one database object the process keeps for its database file (or
// for the built-in "MEMORY" and "TEMP" databases) in OpenDatabaseList,
// connects to it under a session ID, answers questions about the file and
// owns the session's transaction. Every cursor of the component's datasets
// works through this session.
//
// Every search and change of OpenDatabaseList, and every binding, runs with
// the list locked, so that two sessions of one file (in any thread) share
// one database object. A session object is used by one thread at a time.
class TQLMLocalSession : public TQLMDatabaseSession {
public:
    TQLMLocalSession() = default;
    // Disconnects first (rolling back an open transaction).
    ~TQLMLocalSession() override;

    // Whether the database object serves this session's database: the
    // built-in databases by name, a file by its name, letter case aside.
    bool IsSameDatabase(const TQLMDatabaseData& data) const;
    // The first object of OpenDatabaseList serving this session; null when none.
    TQLMDatabaseData* FindDatabaseData() const;
    // A new disk database object for the session's file and crypto settings,
    // added to OpenDatabaseList.
    TQLMDatabaseData* CreateDatabaseData();
    // FindDatabaseData, else CreateDatabaseData (with the list locked).
    TQLMDatabaseData* GetDatabaseData();
    // The bound database object; null while unbound.
    TQLMDatabaseData* DatabaseData() const noexcept { return databaseData_; }

    // A database object is bound.
    bool GetConnected() override;
    void SetConnected(bool connected) override;
    // Creates the database file; 20092 while the file is open in the process.
    void CreateDatabase() override;
    void Flush() override;
    double GetFormatVersion() override;
    int32_t GetPageCount() override;
    int32_t GetFreePageCount() override;
    // The database file's change counter: every commit moves it on by one,
    // so a copy of the file taken earlier has a lower one (until it wraps
    // around, after 2^32 commits). Read from the file's header, also while
    // the session is not connected.
    uint32_t GetChangeCounter();
    bool IsEncrypted() override;
    bool HasPassword() override;
    bool CheckPassword() override;
    // The database file name names an existing file.
    bool DatabaseExists() override;
    void GetTableNames(std::vector<std::string>& names) override;
    bool TableExists(const std::string& tableName) override;
    void EmbedInFile(const std::string& sourceFileName, const std::string& targetFileName) override;
    void DetachFromHostFile() override;
    bool DatabaseFileExists() override;
    bool InTransaction() override { return transaction_ != nullptr; }
    // Disk databases only.
    void StartTransaction() override;
    void Commit(bool flush) override;
    void Rollback() override;
    void RemoveSessionLocks() override;
    TQLMTransaction* Transaction() override { return transaction_.get(); }

private:
    // Runs `ask` on the bound object, or on one bound only for the call: a
    // file already open in the process is asked through its shared object,
    // a closed one through an object made for the call and freed after it.
    template <class T>
    T AskDatabase(const std::function<T(TQLMDatabaseData&)>& ask);
    void Connect();
    void Disconnect();
    // Frees the transaction after it ended, also when ending it failed.
    void EndTransaction(const std::function<void(TQLMTransaction&)>& end);
    bool IsBuiltInDatabase(const TQLMDatabaseData& data) const;

    TQLMDatabaseData* databaseData_ = nullptr; // not owned: OpenDatabaseList's
    std::unique_ptr<TQLMTransaction> transaction_;
};
