#pragma once

#include "dbengine/access/QLMTableProgress.h"
#include "dbengine/access/TQLMBackupParamsEditor.h"
#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMConnectionParamsEditor.h"
#include "dbengine/access/TQLMCryptoParamsEditor.h"
#include "dbengine/access/TQLMDatabaseOperation.h"
#include "dbengine/access/TQLMLockParamsEditor.h"
#include "dbengine/access/TQLMOptionsEditor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQLMLocalSession;
struct TQLMRepairOutcome;

// The component through which an application works with one database: a
// disk database file, or the built-in databases "MEMORY" and "TEMP" (by
// DatabaseName). It holds the settings with which the file is created and
// opened, connects through a session handle (a TQLMLocalSession), creates,
// deletes and renames the file, lists its tables and runs transactions.
// Datasets find it by DatabaseName in its session.
//
// Opening and creating run inside the session's counted lock. Errors of the
// component's own checks are database errors naming the component; errors
// of the engine below are EQLMException and travel on unchanged (a wrong
// password, a missing or damaged file), leaving the component closed.
class TQLMDatabase : public TQLMBaseDatabase {
public:
    // Joins the owner when it is a session, else the default session, under
    // a random name "QuillmereDB_<number>".
    explicit TQLMDatabase(TComponent* owner);
    ~TQLMDatabase() override;

    // What sessions use to make a database for a dataset that names one the
    // session does not have; the engine registers it at start-up.
    static TQLMBaseDatabase* CreateForSession(TQLMSession* owner);

    // ---- properties
    // Unchanged does nothing; otherwise the database must be closed and the
    // name free in the session; datasets of the session that used the old
    // name take the new one.
    void SetDatabaseName(const std::string& name) override;
    const std::string& DatabaseFileName() const noexcept { return fileName_; }
    // A different name closes the database first.
    void SetDatabaseFileName(const std::string& name);
    // The database must be closed; the component moves to the session of
    // that name (not activated; none while no session has it).
    void SetSessionName(const std::string& name) override;
    bool Connected() const override { return handle_ != nullptr; }
    void SetConnected(bool connected);
    bool Exclusive() const noexcept { return exclusive_; }
    void SetExclusive(bool exclusive) noexcept { exclusive_ = exclusive; }
    bool LocalDatabase() const noexcept { return localDatabase_; }
    void SetLocalDatabase(bool local) noexcept { localDatabase_ = local; }
    // Switching it off while no dataset holds the database closes it.
    void SetKeepConnection(bool keep) override;
    // The open file's format version; 4.04 while closed.
    double FormatVersion();

    TQLMLockParamsEditor& LockParams() noexcept { return lockParams_; }
    TQLMOptionsEditor& Options() noexcept { return options_; }
    TQLMCryptoParamsEditor& CryptoParams() noexcept { return cryptoParams_; }
    // Kept and copied only: this system makes no engine backups and talks to
    // no database server.
    TQLMBackupParamsEditor& BackupParams() noexcept { return backupParams_; }
    TQLMConnectionParamsEditor& ConnectionParams() noexcept { return connectionParams_; }

    // ---- connecting
    void Open() override;
    void Close() override;
    TQLMBaseSession* Handle() const override { return handle_; }
    void AttachSession(bool activate) override;

    // ---- the database file
    void CreateDatabase();
    // Deletes the closed database's file (a missing file is no error; one
    // that is in use is not deleted and raises).
    void DeleteDatabase();
    // Renames the closed database's file and takes the new name; raises
    // when the file cannot be renamed (an existing target is never replaced).
    void RenameDatabase(const std::string& newFileName);
    bool DatabaseExists();
    // The database file's change counter (TQLMLocalSession::GetChangeCounter),
    // open or closed; 0 for a database without a file of its own.
    uint32_t ChangeCounter();
    // A closed component connects for the question and closes again.
    void GetTableNames(std::vector<std::string>& names);
    bool TableExists(const std::string& tableName);

    // ---- transactions (the database must be open)
    bool InTransaction() override;
    void StartTransaction() override;
    void Commit(bool flush) override;
    void Rollback() override;

    // ---- repair
    // Rebuilds the closed disk database table by table into a new file,
    // which then takes the old one's place; tables that cannot be rebuilt
    // from what can be read of them are named in the log and missing from
    // the result. False (with the reason in the log's last line) when the
    // database as a whole cannot be processed, the storage failed a table's
    // writing (an I/O error, a full disk), or the repair was aborted; the
    // old file is then left as it was.
    // Without inPlace each table is re-created and its rows copied, the
    // foreign keys added at the end; with it the cursor's table repair
    // moves each table, keeping every row it can read. See
    // TQLMDatabaseRepair.cpp.
    bool RepairDatabase(bool inPlace);
    bool RepairDatabaseLog(std::string& log, bool inPlace);
    // The same, with what became of each table (and why the repair failed,
    // when it did) in `outcome`, for callers that act on it.
    bool RepairDatabaseLog(std::string& log, bool inPlace, TQLMRepairOutcome& outcome);

    TQLMDataSet* GetDataSet(int index) const { return DataSets(index); }
    int GetDataSetCount() const noexcept { return DataSetCount(); }

    void DoProgress(TQLMDatabaseOperation operation, bool& abort, double percentage);

    TQLMDatabaseProgress OnProgress;
    // Handed to each table that a repair re-creates.
    TQLMTableProgress OnTableProgress;
    TNotifyEvent BeforeConnect;
    TNotifyEvent AfterConnect;
    TNotifyEvent BeforeDisconnect;
    TNotifyEvent AfterDisconnect;

private:
    friend class TQLMDatabaseRepair;

    // The database is "MEMORY" or "TEMP".
    bool IsBuiltIn() const;
    void CheckDatabaseName() const;
    void CheckClosed() const;
    void CheckOpened() const;
    // Another database of that name in the session is accepted when both
    // share handles; an unused temporary one is freed; any other raises.
    void CheckNameFree(TQLMSession& session, const std::string& name);
    // A session handle with the component's names and settings; none for a
    // database that is not local.
    std::unique_ptr<TQLMLocalSession> MakeHandle() const;
    // Runs `work` inside the session's lock.
    void Locked(const std::function<void()>& work);
    void CloseDataSetsKeepingThis();
    // Components that borrowed this one's handle close before it goes.
    void CloseBorrowers();

    std::string fileName_;
    bool exclusive_ = true;
    bool localDatabase_ = true;
    TQLMLockParamsEditor lockParams_;
    TQLMOptionsEditor options_;
    TQLMCryptoParamsEditor cryptoParams_;
    TQLMBackupParamsEditor backupParams_;
    TQLMConnectionParamsEditor connectionParams_;
    std::unique_ptr<TQLMLocalSession> ownHandle_;
    TQLMBaseSession* handle_ = nullptr; // own or borrowed; none while closed
    bool borrowed_ = false;
};
