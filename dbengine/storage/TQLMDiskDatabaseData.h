#pragma once

#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/storage/QLMLockRetry.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMTableListEntry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TQLMActiveSessionsFile;
class TQLMDiskPageManager;
class TQLMFileSystem;
class TQLMSystemDirectory;
class TQLMTableListFile;
class TQLMTableLocksManager;

// The process's one object for one database file, shared by every session
// of the process that uses the file. The first session to connect opens the
// file, the last to disconnect closes it. It creates database files, numbers
// sessions, answers questions about the file also while it is closed, reads
// the table list under the file's "Tables" lock and keeps the table locks.
//
// While the file is open the object holds its disk page manager, system
// directory, sessions file, table list and table locks manager; while it is
// closed none of them.
class TQLMDiskDatabaseData : public TQLMDatabaseData {
public:
    static constexpr int32_t kMaxSessions = 1000000;

    // `fileSystem` (kept by the caller) stands in for the system's files.
    TQLMDiskDatabaseData(const std::string& fileName, const TQLMCryptoInfo& cryptoInfo,
                         TQLMFileSystem* fileSystem = nullptr);
    // Closes a file left open without its checks; wipes the crypto settings.
    ~TQLMDiskDatabaseData() override;
    // Raises 10499 while the file is open.
    void Destroy() override;

    void ConnectSession(TQLMDatabaseSession& session) override;
    void DisconnectSession(TQLMDatabaseSession& session) override;
    bool FreeIfUnused() override;
    void GetTableNames(std::vector<std::string>& names) override;
    bool TableExists(const std::string& tableName) override;
    void CreateDatabase(TQLMDatabaseSession& session) override;
    TQLMTableData* CreateTableData(TQLMCursor& cursor) override;
    void Flush() override;
    double GetFileVersion(TQLMDatabaseSession& session) override;
    int32_t GetPageCount(TQLMDatabaseSession& session) override;
    uint32_t GetChangeCounter(TQLMDatabaseSession& session) override;
    int32_t GetFreePageCount(TQLMDatabaseSession& session) override;
    bool IsEncrypted(TQLMDatabaseSession& session) override;
    bool HasPassword(TQLMDatabaseSession& session) override;
    bool CheckPassword(TQLMDatabaseSession& session) override;
    void EmbedInFile(TQLMDatabaseSession& session, const std::string& hostFileName,
                     const std::string& targetFileName) override;
    void DetachFromHostFile(TQLMDatabaseSession& session) override;
    bool DatabaseFileExists(TQLMDatabaseSession& session) override;
    void GetSessionLocks(int32_t sessionID,
                         std::vector<TQLMTableLockItemForSession>& locks) override;
    // Retries RetryCount times, Delay ms apart; a table not in the table
    // list answers false.
    bool LockTable(const std::string& tableName, int32_t sessionID,
                   TQLMTableLockItemForSession* item, int lockType) override;
    bool UnlockTable(const std::string& tableName, int32_t sessionID,
                     const TQLMTableLockItemForSession* item) override;
    void RemoveSessionLocks(int32_t sessionID) override;

    // The table's entry of the table list, without the "Tables" lock: the
    // caller holds it or accepts an unlocked read.
    bool FindTableEntry(const std::string& tableName, TQLMTableListEntry& entry);
    // The "Tables" byte lock of the file, one attempt each.
    bool LockTables();
    bool UnlockTables();

    bool Opened() const noexcept { return diskPageManager_ != nullptr; }
    const std::string& FileName() const noexcept { return Name(); }
    const TQLMLockParams& LockParams() const noexcept { return lockParams_; }
    int32_t MaxSessionCount() const noexcept { return maxSessionCount_; }
    int32_t PageSize() const noexcept { return pageSize_; }
    int32_t ExtentPageCount() const noexcept { return extentPageCount_; }
    int32_t RandomSearchRetryCount() const noexcept { return randomSearchRetryCount_; }
    const TQLMCryptoInfo& CryptoInfo() const noexcept { return cryptoInfo_; }
    // Present while the file is open.
    TQLMDiskPageManager* DiskPageManager() const noexcept { return diskPageManager_; }
    TQLMTableListFile* TableList() const noexcept { return tableList_.get(); }
    TQLMTableLocksManager* TableLocksManager() const noexcept { return locksManager_.get(); }

private:
    void OpenDatabaseFile(TQLMDatabaseSession& session);
    void CloseDatabaseFile(TQLMDatabaseSession& session);
    void DropOpenObjects() noexcept;
    void DropParkedTableStates() noexcept;
    int32_t GetFreeSessionID() const QLM_REQUIRES(DatabaseLock());
    // Runs `read` on the open page manager, or on a manager that opens the
    // file read-only for the question and closes it again.
    template <class T>
    T AskFile(const std::function<T(TQLMDiskPageManager&)>& read);
    template <class T>
    T WithTablesLock(int32_t lockCode, int32_t unlockCode, const std::function<T()>& work);

    TQLMFileSystem* fileSystem_;
    TQLMDiskPageManager* diskPageManager_ = nullptr; // the base's page manager while open
    std::unique_ptr<TQLMSystemDirectory> directory_;
    std::unique_ptr<TQLMActiveSessionsFile> sessionsFile_;
    std::unique_ptr<TQLMTableListFile> tableList_;
    TQLMLockParams lockParams_;
    int32_t maxSessionCount_ = 0;
    int32_t pageSize_ = 0;
    int32_t extentPageCount_ = 0;
    int32_t randomSearchRetryCount_ = 0;
    TQLMCryptoInfo cryptoInfo_;
    std::unique_ptr<TQLMTableLocksManager> locksManager_;
};
