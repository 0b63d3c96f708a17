#pragma once

#include "platform/rtl/TComponent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQLMBaseDatabase;
class TQLMBaseSession;
class TQLMSession;
class TQLMSessionList;
struct TQLMSessionHandle;

// What happened to a database of a session, for the notification hook.
enum TQLMDatabaseEvent { dbeOpened = 0, dbeClosing = 1, dbeAdded = 2, dbeRemoved = 3 };

// Makes a database component owned by the session, for a dataset that names
// a database the session does not have. The database component registers it.
using TQLMDatabaseCreator = TQLMBaseDatabase* (*)(TQLMSession* owner);
// Replaces the registered creator; nullptr removes it.
void RegisterDatabaseCreator(TQLMDatabaseCreator creator) noexcept;

using TQLMSessionNotifyEvent = std::function<void(TObject* Sender)>;
using TQLMDatabaseNotifyEvent = std::function<void(TQLMDatabaseEvent Event, TQLMBaseDatabase*)>;

// A named group of database components. Datasets find their database
// through their session by name; when none of that name exists the session
// makes a temporary one, which goes again when the last dataset gives it
// back (unless KeepConnections). Every session of the process is in the
// session list; the first one ("Default", made at engine start-up) is the
// default session.
//
// Activating, deactivating and the counted LockSession sections run under
// the session list's one process-wide session lock, inside which database
// components open and create their files.
//
// Errors of the session's own checks are database errors naming the session
// component.
class TQLMSession : public TComponent {
public:
    // Joins the engine's session list.
    explicit TQLMSession(TComponent* owner);
    // Joins `list` (the engine's start-up, tests).
    TQLMSession(TComponent* owner, TQLMSessionList& list);
    ~TQLMSession() override;

    bool Active() const noexcept { return handle_ != nullptr; }
    void SetActive(bool active);
    bool AutoSessionName() const noexcept { return autoSessionName_; }
    void SetAutoSessionName(bool value);
    bool KeepConnections() const noexcept { return keepConnections_; }
    void SetKeepConnections(bool keep) noexcept { keepConnections_ = keep; }
    const std::string& SessionName() const noexcept { return sessionName_; }
    void SetSessionName(const std::string& name);
    // The component name; with AutoSessionName the session renames itself
    // after it. (Set the name through the session, not through TComponent.)
    void SetName(std::string name);

    bool IsDefault() const noexcept { return isDefault_; }

    TQLMSessionNotifyEvent OnStartup;
    // Called with dbeOpened after a database of the session opened and with
    // dbeClosing before it closes (by the database), and as databases join
    // and leave.
    TQLMDatabaseNotifyEvent OnDatabaseNotify;
    void DBNotification(TQLMDatabaseEvent event, TQLMBaseDatabase* database);

    // The session's database components (not owned).
    void AddDatabase(TQLMBaseDatabase* database);
    void RemoveDatabase(TQLMBaseDatabase* database) noexcept;
    int DatabaseCount() const noexcept { return static_cast<int>(databases_.size()); }
    TQLMBaseDatabase* Databases(int index) const { return databases_.at(index); }

    // The first database whose DatabaseName equals `name`, letter case aside;
    // an unnamed one only when it is temporary.
    TQLMBaseDatabase* FindDatabase(const std::string& name) const;
    // With an owner, first a database of that owner with HandleShared.
    TQLMBaseDatabase* FindDatabaseForOwner(const std::string& name, const TComponent* owner) const;
    // The connection of a connected database of that name with HandleShared.
    TQLMBaseSession* FindSharedHandle(const std::string& name) const;

    // The database of that name, opened, with one more reference; a new
    // temporary one when the session has none of that name. Never raises:
    // null when it cannot be opened.
    TQLMBaseDatabase* OpenDatabase(const std::string& name, const TComponent* owner);
    // Gives a database back: one reference less; without references and
    // KeepConnection a temporary database is freed, another closed.
    void CloseDatabase(TQLMBaseDatabase* database);

    // Counted section under the session lock that makes this session the
    // current one (activating it when inactive). A thread may nest them.
    void LockSession();
    void UnlockSession();

private:
    friend class TQLMSessionList;

    void Activate();
    void Deactivate();
    void CheckInactive() const;
    void CheckOwnerSessions(bool enabling) const;
    void TakeAutoName();
    void PushNameToOwner();
    void FreeTemporaryDatabase(TQLMBaseDatabase* database);

    TQLMSessionList* list_ = nullptr; // cleared when the list goes first
    std::string sessionName_;
    bool autoSessionName_ = false;
    bool keepConnections_ = true;
    bool isDefault_ = false;
    bool naming_ = false; // the session changes its own name
    int autoNumber_ = -1;
    int lockCount_ = 0;
    std::vector<TQLMBaseDatabase*> databases_;
    TQLMSessionHandle* handle_ = nullptr;          // none while inactive
    std::unique_ptr<TQLMSessionHandle> ownHandle_; // of a session other than the default
};
