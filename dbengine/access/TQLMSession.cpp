/*
 * Keeps a session's name, its activation and its list of database components, and hands datasets
 * their databases by name. Activation, deactivation and LockSession sections run under the session
 * list's recursive session lock, so a thread holding a LockSession section can activate the
 * session again without deadlock. OpenDatabase and CloseDatabase count references on a database. A
 * temporary database comes from the registered creator when the session has none of that name, and
 * it is freed when its count drops to zero. The destructor deactivates the session, detaches the
 * remaining databases, frees its automatic number and leaves the list, in that order.
 */
#include "dbengine/access/TQLMSession.h"

#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMSessionList.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCollation.h"
#include "platform/data/EDatabaseError.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <atomic>

namespace {

// Atomic so that RegisterDatabaseCreator can replace the creator while OpenDatabase loads it on
// another thread.
std::atomic<TQLMDatabaseCreator> gDatabaseCreator{nullptr};

bool IsDatabaseNamed(const std::string& a, const std::string& b) {
    return TQLMCollation::Compare(a, b, true) == 0;
}

} // namespace

void RegisterDatabaseCreator(TQLMDatabaseCreator creator) noexcept {
    gDatabaseCreator.store(creator);
}

TQLMSession::TQLMSession(TComponent* owner) : TQLMSession(owner, Sessions()) {}

TQLMSession::TQLMSession(TComponent* owner, TQLMSessionList& list) : TComponent(owner) {
    // Runs before AddSession, so a session that this check refuses throws from the constructor
    // without ever entering the list.
    CheckOwnerSessions(false);
    list.AddSession(this);
}

TQLMSession::~TQLMSession() {
    try {
        // Deactivating first closes or frees the databases while databases_ and list_ are still
        // intact.
        SetActive(false);
    } catch (...) {
        // Closing a database can fail; the session goes regardless.
    }
    // Database components that outlive the session must not reach back.
    while (!databases_.empty()) {
        // Popped before SessionGone; if SessionGone calls RemoveDatabase, that call finds nothing,
        // returns early, and the loop still ends on an empty vector.
        TQLMBaseDatabase* database = databases_.back();
        databases_.pop_back();
        database->SessionGone();
    }
    // autoNumber_ is -1 unless AutoSessionName holds a number, so only a taken number is released.
    if (autoNumber_ >= 0 && list_ != nullptr)
        list_->ReleaseAutoNumber(autoNumber_);
    if (list_ != nullptr)
        list_->RemoveSession(this);
}

// ---- properties

void TQLMSession::CheckInactive() const {
    if (Active())
        DatabaseError("Cannot perform this operation on an active session", this);
}

void TQLMSession::CheckOwnerSessions(bool enabling) const {
    if (Owner() == nullptr)
        return;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TQLMSession*>(Owner()->Components(i));
        if (other == nullptr || other == this)
            continue;
        // Inside the loop, so enabling is refused only when the owner has another session.
        if (enabling)
            DatabaseError("Cannot enable AutoSessionName property with more than one session on a "
                          "form or data-module",
                          this);
        if (other->AutoSessionName())
            DatabaseError(Format("Cannot add a session to the form or data-module while session "
                                 "'%s' has AutoSessionName enabled",
                                 other->Name()),
                          this);
    }
}

// naming_ lets TakeAutoName set the name while AutoSessionName is on; a name already used by
// another listed session is refused.
void TQLMSession::SetSessionName(const std::string& name) {
    if (autoSessionName_ && !naming_)
        DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
    CheckInactive();
    if (!name.empty() && list_ != nullptr) {
        TQLMSession* other = list_->FindSession(name);
        if (other != nullptr && other != this)
            DatabaseError(Format("Duplicate session name '%s'", name), this);
    }
    sessionName_ = name;
}

void TQLMSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_)
        return;
    // Turning it off keeps the current SessionName and frees only the number.
    if (!value) {
        autoSessionName_ = false;
        if (list_ != nullptr)
            list_->ReleaseAutoNumber(autoNumber_);
        autoNumber_ = -1;
        return;
    }
    CheckInactive();
    CheckOwnerSessions(true);
    // Held across taking the number and setting the name, so no other session's activation or
    // automatic naming runs in between.
    std::lock_guard lock(list_->SessionLock());
    autoNumber_ = list_->TakeAutoNumber();
    autoSessionName_ = true;
    try {
        TakeAutoName();
    } catch (...) {
        // Rolls back when the generated name is refused (a duplicate, say), so the number is not
        // lost.
        autoSessionName_ = false;
        list_->ReleaseAutoNumber(autoNumber_);
        autoNumber_ = -1;
        throw;
    }
    // Datasets and databases of the same owner follow the new name.
    PushNameToOwner();
}

void TQLMSession::SetName(std::string name) {
    TComponent::SetName(std::move(name));
    // The session name follows the new component name.
    if (autoSessionName_)
        TakeAutoName();
}

void TQLMSession::TakeAutoName() {
    naming_ = true;
    try {
        // A component named "Session1" holding number 0 gets "Session1_1"; number 2 would give
        // "Session1_3".
        SetSessionName(Format("%s_%d", Name(), autoNumber_ + 1));
    } catch (...) {
        naming_ = false;
        throw;
    }
    naming_ = false;
}

void TQLMSession::PushNameToOwner() {
    if (Owner() == nullptr)
        return;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        TComponent* component = Owner()->Components(i);
        if (auto* dataSet = dynamic_cast<TQLMDataSet*>(component)) {
            if (dataSet->SessionName() != sessionName_)
                dataSet->SetSessionName(sessionName_);
        } else if (auto* database = dynamic_cast<TQLMBaseDatabase*>(component)) {
            if (database->SessionName() != sessionName_)
                database->SetSessionName(sessionName_);
        }
    }
}

// ---- activation

void TQLMSession::SetActive(bool active) {
    // Once the list has gone (list_ null), activation requests are ignored.
    if (active == Active() || list_ == nullptr)
        return;
    std::lock_guard lock(list_->SessionLock());
    if (active)
        Activate();
    else
        Deactivate();
}

void TQLMSession::Activate() {
    // Called before the name check, so the handler can still set SessionName while the session is
    // inactive.
    if (OnStartup)
        OnStartup(this);
    if (sessionName_.empty())
        DatabaseError("Session name missing", this);
    // The default session shares the list's handle, which is made on its first activation.
    if (isDefault_) {
        handle_ = list_->DefaultHandle(true);
        return;
    }
    // Any other session activates the default session before taking a handle of its own.
    if (TQLMSession* first = list_->DefaultSession(); first != nullptr)
        first->SetActive(true);
    ownHandle_ = std::make_unique<TQLMSessionHandle>();
    handle_ = ownHandle_.get();
}

void TQLMSession::Deactivate() {
    // Makes this session current while its databases close.
    list_->SetCurrentHandle(handle_);
    for (int i = DatabaseCount() - 1; i >= 0; --i) {
        // Counted downwards with a recheck, because freeing one database can take others with it
        // and shrink the list.
        if (i >= DatabaseCount())
            continue; // a database went with another one
        TQLMBaseDatabase* database = Databases(i);
        if (database->Temporary())
            FreeTemporaryDatabase(database);
        else
            database->Close();
    }
    if (isDefault_) {
        // Freeing the default handle also clears the current handle if it pointed there. Another
        // session makes the default handle current again, which is null if that handle was never
        // made.
        list_->FreeDefaultHandle();
    } else {
        ownHandle_.reset();
        list_->SetCurrentHandle(list_->DefaultHandle(false));
    }
    handle_ = nullptr;
}

void TQLMSession::LockSession() {
    if (list_ == nullptr)
        throw EQLMException(20003, "Session list is gone");
    std::recursive_mutex& lock = list_->SessionLock();
    lock.lock();
    // Only the outermost section activates and sets the current handle; nested sections just
    // count. On failure, both the count and the mutex are undone before rethrowing.
    if (++lockCount_ == 1) {
        try {
            if (!Active())
                SetActive(true);
            list_->SetCurrentHandle(handle_);
        } catch (...) {
            --lockCount_;
            lock.unlock();
            throw;
        }
    }
}

void TQLMSession::UnlockSession() {
    // An unlock without a matching lock is ignored.
    if (lockCount_ == 0 || list_ == nullptr)
        return;
    --lockCount_;
    list_->SessionLock().unlock();
}

// ---- databases

void TQLMSession::DBNotification(TQLMDatabaseEvent event, TQLMBaseDatabase* database) {
    if (OnDatabaseNotify)
        OnDatabaseNotify(event, database);
}

void TQLMSession::AddDatabase(TQLMBaseDatabase* database) {
    databases_.push_back(database);
    DBNotification(dbeAdded, database);
}

void TQLMSession::RemoveDatabase(TQLMBaseDatabase* database) noexcept {
    auto it = std::find(databases_.begin(), databases_.end(), database);
    if (it == databases_.end())
        return;
    databases_.erase(it);
    try {
        // The database is already erased, so a throwing handler cannot keep it.
        DBNotification(dbeRemoved, database);
    } catch (...) {
        // A notification cannot stop a database from leaving.
    }
}

TQLMBaseDatabase* TQLMSession::FindDatabase(const std::string& name) const {
    for (TQLMBaseDatabase* database : databases_) {
        // Unnamed databases are skipped unless temporary.
        if (database->DatabaseName().empty() && !database->Temporary())
            continue;
        if (IsDatabaseNamed(database->DatabaseName(), name))
            return database;
    }
    return nullptr;
}

TQLMBaseDatabase* TQLMSession::FindDatabaseForOwner(const std::string& name,
                                                    const TComponent* owner) const {
    // A shared-handle database of the same owner is preferred over the first match by name.
    if (owner != nullptr)
        for (TQLMBaseDatabase* database : databases_)
            if (database->Owner() == owner && database->HandleShared() &&
                IsDatabaseNamed(database->DatabaseName(), name))
                return database;
    return FindDatabase(name);
}

TQLMBaseSession* TQLMSession::FindSharedHandle(const std::string& name) const {
    for (TQLMBaseDatabase* database : databases_)
        if (database->Connected() && database->HandleShared() &&
            IsDatabaseNamed(database->DatabaseName(), name))
            return database->Handle();
    return nullptr;
}

TQLMBaseDatabase* TQLMSession::OpenDatabase(const std::string& name, const TComponent* owner) {
    // made records only a database created here, so a failure frees that one and never a database
    // found by name.
    TQLMBaseDatabase* made = nullptr;
    try {
        // A session that cannot be locked (no list, or a failed activation) yields null, matching
        // the never-raises contract.
        LockSession();
    } catch (...) {
        return nullptr;
    }
    TQLMBaseDatabase* database = nullptr;
    try {
        database = FindDatabaseForOwner(name, owner);
        if (database == nullptr) {
            TQLMDatabaseCreator creator = gDatabaseCreator.load();
            if (creator != nullptr)
                made = database = creator(this);
            if (database != nullptr) {
                database->SetDatabaseName(name);
                database->SetKeepConnection(keepConnections_);
                database->SetTemporary(true);
            }
        }
        if (database != nullptr) {
            database->Open();
            // The reference is counted only after Open succeeded.
            database->SetRefCount(database->RefCount() + 1);
        }
    } catch (...) {
        if (made != nullptr)
            FreeTemporaryDatabase(made);
        database = nullptr;
    }
    // Reached on every path once the lock was taken, including failures.
    UnlockSession();
    return database;
}

void TQLMSession::CloseDatabase(TQLMBaseDatabase* database) {
    // The count never goes below zero. For example, a count of 1 drops to 0, and a temporary
    // database without KeepConnection is then freed.
    if (database->RefCount() > 0)
        database->SetRefCount(database->RefCount() - 1);
    if (database->RefCount() != 0 || database->KeepConnection())
        return;
    if (database->Temporary()) {
        // A database already being destroyed is not freed a second time.
        if (!database->Destroying())
            FreeTemporaryDatabase(database);
    } else {
        database->Close();
    }
}

void TQLMSession::FreeTemporaryDatabase(TQLMBaseDatabase* database) {
    // A database owned by the session goes through FreeComponent; any other is only removed from
    // databases_.
    if (database->Owner() == this)
        FreeComponent(database);
    else
        RemoveDatabase(database);
}
