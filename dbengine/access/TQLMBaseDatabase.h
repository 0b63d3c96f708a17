#pragma once

#include "platform/rtl/TComponent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQLMBaseSession;
class TQLMDataSet;
class TQLMSession;
class TQLMVariant;

// One value per field of a row, as the record events receive them.
using TQLMArrayOfTQLMVariant = std::vector<std::unique_ptr<TQLMVariant>>;

// Record events of a database: the dataset (or query) that writes, its
// table's name and the row's values; a Before event may set Abort, which
// starts false.
using TQLMBeforeRecordEvent =
    std::function<void(TQLMDataSet* Sender, const std::string& TableName,
                       const TQLMArrayOfTQLMVariant& Values, bool& Abort)>;
using TQLMAfterRecordEvent = std::function<void(TQLMDataSet* Sender, const std::string& TableName,
                                                const TQLMArrayOfTQLMVariant& Values)>;
using TQLMBeforeUpdateRecordEvent = std::function<void(
    TQLMDataSet* Sender, const std::string& TableName, const TQLMArrayOfTQLMVariant& OldValues,
    const TQLMArrayOfTQLMVariant& NewValues, bool& Abort)>;
using TQLMAfterUpdateRecordEvent = std::function<void(
    TQLMDataSet* Sender, const std::string& TableName, const TQLMArrayOfTQLMVariant& OldValues,
    const TQLMArrayOfTQLMVariant& NewValues)>;
using TQLMBeforeExecuteSQLEvent = std::function<void(TQLMDataSet* Query, bool& Abort)>;
using TQLMAfterExecuteSQLEvent = std::function<void(TQLMDataSet* Query)>;

// The database component as its session and its datasets see it. The
// component itself (TQLMDatabase) connects to the database file through a
// session handle; this base keeps what sessions and datasets share with it:
// its name, its session, the datasets that use it, the reference count and
// temporary flag of a database that a session made for a dataset, and the
// record events.
//
// Construction joins the owner when the owner is a session, else the default
// session. A descendant must set Destroying and close in its own destructor:
// by the time this base goes, the descendant's Close can no longer run.
class TQLMBaseDatabase : public TComponent {
public:
    explicit TQLMBaseDatabase(TComponent* owner);
    ~TQLMBaseDatabase() override;

    const std::string& DatabaseName() const noexcept { return databaseName_; }
    virtual void SetDatabaseName(const std::string& name) { databaseName_ = name; }
    // The session's name the component was given (may name no session yet).
    const std::string& SessionName() const noexcept { return sessionName_; }
    virtual void SetSessionName(const std::string& name) = 0;
    TQLMSession* Session() const noexcept { return session_; }

    virtual bool Connected() const = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // The connection to the database: own, or borrowed from another
    // component of the same name (HandleShared); null while closed.
    virtual TQLMBaseSession* Handle() const = 0;
    // Joins the session of SessionName and, when asked, activates it.
    virtual void AttachSession(bool activate) = 0;

    virtual bool InTransaction() = 0;
    virtual void StartTransaction() = 0;
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;

    bool KeepConnection() const noexcept { return keepConnection_; }
    virtual void SetKeepConnection(bool keep) { keepConnection_ = keep; }
    bool HandleShared() const noexcept { return handleShared_; }
    void SetHandleShared(bool shared) noexcept { handleShared_ = shared; }
    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }

    // Made by a session for a dataset that named no database component.
    bool Temporary() const noexcept { return temporary_; }
    void SetTemporary(bool temporary) noexcept { temporary_ = temporary; }
    // Datasets holding the database through their session.
    int RefCount() const noexcept { return refCount_; }
    void SetRefCount(int count) noexcept { refCount_ = count; }
    bool Destroying() const noexcept { return destroying_; }
    // The session goes before the component: forget it and its name (the
    // component then belongs to the default session when it opens again).
    void SessionGone() noexcept {
        session_ = nullptr;
        sessionName_.clear();
    }

    // The datasets that use the database, in the order they came.
    void AddDataSet(TQLMDataSet* dataSet);
    void RemoveDataSet(TQLMDataSet* dataSet) noexcept;
    int DataSetCount() const noexcept { return static_cast<int>(dataSets_.size()); }
    TQLMDataSet* DataSets(int index) const { return dataSets_.at(index); }
    // Closes every dataset of the database, the last first.
    void CloseDataSets();

    TQLMBeforeRecordEvent BeforeInsertRecord;
    TQLMAfterRecordEvent AfterInsertRecord;
    TQLMBeforeUpdateRecordEvent BeforeUpdateRecord;
    TQLMAfterUpdateRecordEvent AfterUpdateRecord;
    TQLMBeforeRecordEvent BeforeDeleteRecord;
    TQLMAfterRecordEvent AfterDeleteRecord;
    TQLMBeforeExecuteSQLEvent BeforeExecuteSQL;
    TQLMAfterExecuteSQLEvent AfterExecuteSQL;

protected:
    void SetDestroying() noexcept { destroying_ = true; }
    // Leaves the current session and joins `session` (or none).
    void MoveToSession(TQLMSession* session);
    void StoreSessionName(const std::string& name) { sessionName_ = name; }

private:
    std::string databaseName_;
    std::string sessionName_;
    TQLMSession* session_ = nullptr;
    std::vector<TQLMDataSet*> dataSets_;
    bool keepConnection_ = true;
    bool handleShared_ = false;
    bool readOnly_ = false;
    bool temporary_ = false;
    int refCount_ = 0;
    bool destroying_ = false;
};
