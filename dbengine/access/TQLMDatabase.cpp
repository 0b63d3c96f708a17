/*
 * Implements the database component: checks of name and state, setters that keep the session and
 * its datasets in step, connecting and disconnecting, and work on the database file. Open attaches
 * and activates the session, then either borrows a shared handle from another component of that
 * session or builds its own TQLMLocalSession through MakeHandle inside the session lock. Close
 * closes the datasets while holding the connection, closes any borrowers of its own handle, then
 * drops or disconnects the handle. handle_ being non-null is what Connected reports; ownHandle_ is
 * filled only when the handle is not borrowed. Create, delete and rename need the component
 * closed, and delete and rename carry the rollback journal with the file.
 */
#include "dbengine/access/TQLMDatabase.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/access/TQLMRepairFiles.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/access/TQLMSessionList.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/storage/TQLMRollbackJournal.h"
#include "platform/data/EDatabaseError.h"
#include "platform/os/FileSystem.h"
#include "platform/rtl/Format.h"

#include <exception>

namespace {

const char* const kOpenDatabase = "Cannot perform this operation on an open database";

bool SameDatabaseName(const std::string& a, const std::string& b) {
    return TQLMCollation::Compare(a, b, true) == 0;
}

// The built-in databases are known to the engine by their upper-case names.
std::string EngineDatabaseName(const std::string& name) {
    // A name equal to a built-in one under SameDatabaseName comes back in the built-in spelling;
    // any other name passes through unchanged.
    for (const char* builtIn : {"MEMORY", "TEMP"})
        if (SameDatabaseName(name, builtIn))
            return builtIn;
    return name;
}

} // namespace

TQLMDatabase::TQLMDatabase(TComponent* owner) : TQLMBaseDatabase(owner) {
    TQLMBaseDatabase::SetDatabaseName(MakeRandomName("QuillmereDB_"));
}

TQLMDatabase::~TQLMDatabase() {
    SetDestroying();
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the handle is gone either way.
    }
}

TQLMBaseDatabase* TQLMDatabase::CreateForSession(TQLMSession* owner) {
    return TComponent::CreateOwned<TQLMDatabase>(owner);
}

// ---- checks

bool TQLMDatabase::IsBuiltIn() const {
    // The first test catches a spelling that maps to a built-in name but differs from it; the
    // exact spellings "MEMORY" and "TEMP" map to themselves, so they need the two equality tests.
    return EngineDatabaseName(DatabaseName()) != DatabaseName() || DatabaseName() == "MEMORY" ||
           DatabaseName() == "TEMP";
}

void TQLMDatabase::CheckDatabaseName() const {
    // Only a temporary database may go without a name.
    if (DatabaseName().empty() && !Temporary())
        DatabaseError("Database name missing", this);
}

void TQLMDatabase::CheckClosed() const {
    if (Connected())
        DatabaseError(kOpenDatabase, this);
}

void TQLMDatabase::CheckOpened() const {
    if (!Connected())
        DatabaseError("Database is not opened", this);
}

void TQLMDatabase::CheckNameFree(TQLMSession& session, const std::string& name) {
    if (name.empty())
        return;
    for (int i = 0; i < session.DatabaseCount(); ++i) {
        TQLMBaseDatabase* other = session.Databases(i);
        if (other == this || !SameDatabaseName(other->DatabaseName(), name))
            continue;
        // Two components that both share handles may use the same name; Open later lets one borrow
        // the other's handle.
        if (HandleShared() && other->HandleShared())
            continue;
        // Only an unused temporary database gives way; a non-temporary one, or one with datasets
        // holding it, raises before anything is removed.
        if (!other->Temporary() || other->RefCount() != 0)
            DatabaseError(kOpenDatabase, this);
        // An unused database the session made for a dataset gives way.
        if (other->Owner() == &session)
            session.FreeComponent(other);
        else
            session.RemoveDatabase(other);
        i = -1; // the list changed: look again from the start
    }
}

// ---- properties

void TQLMDatabase::SetDatabaseName(const std::string& name) {
    // An unchanged name returns before the closed check, so setting the same name on an open
    // database does not raise.
    if (name == DatabaseName())
        return;
    CheckClosed();
    if (Session() != nullptr)
        CheckNameFree(*Session(), name);
    // The old name is kept to find the datasets that pointed at it; an empty old name matches
    // none, and only datasets whose session is this database's session follow the rename.
    const std::string old = DatabaseName();
    TQLMBaseDatabase::SetDatabaseName(name);
    TQLMSession* session = Session();
    DataSetList().ForEach([&](TQLMDataSet& dataSet) {
        if (!old.empty() && SameDatabaseName(dataSet.DatabaseName(), old) &&
            Sessions().FindSession(dataSet.SessionName()) == session)
            dataSet.SetDatabaseName(name);
    });
}

void TQLMDatabase::SetDatabaseFileName(const std::string& name) {
    if (name == fileName_)
        return;
    // Closing first keeps an open handle from pointing at a file other than fileName_.
    Close();
    fileName_ = name;
}

void TQLMDatabase::SetSessionName(const std::string& name) {
    CheckClosed();
    // The early return needs a session as well, so a component left without one tries again to
    // attach even under the same name.
    if (name == SessionName() && Session() != nullptr)
        return;
    StoreSessionName(name);
    // Without activation AttachSession only looks the session up, so a name no session has leaves
    // the component with none.
    AttachSession(false);
}

void TQLMDatabase::SetConnected(bool connected) {
    if (connected)
        Open();
    else
        Close();
}

void TQLMDatabase::SetKeepConnection(bool keep) {
    TQLMBaseDatabase::SetKeepConnection(keep);
    // RefCount 0 means no dataset holds the database, so nothing is closed from under a dataset.
    if (!keep && RefCount() == 0)
        Close();
}

double TQLMDatabase::FormatVersion() {
    if (!Connected())
        return 4.04;
    return handle_->GetFormatVersion();
}

// ---- the session

void TQLMDatabase::AttachSession(bool activate) {
    TQLMSessionList& sessions = Sessions();
    // Activation gets (and may create) the session by name; otherwise it is only found, and may be
    // null.
    TQLMSession* session =
        activate ? &sessions.GetSession(SessionName()) : sessions.FindSession(SessionName());
    if (session != Session()) {
        MoveToSession(session);
        if (session != nullptr) {
            try {
                CheckNameFree(*session, DatabaseName());
            } catch (...) {
                // On a clash the name is cleared through the base setter, bypassing this class's
                // checks and the dataset renaming, so the component stays in the new session
                // without a clashing name; the error still propagates.
                TQLMBaseDatabase::SetDatabaseName("");
                throw;
            }
        }
    }
    // Activation happens even when the component was already in that session.
    if (activate && session != nullptr)
        session->SetActive(true);
}

void TQLMDatabase::Locked(const std::function<void()>& work) {
    TQLMSession& session = *Session();
    session.LockSession();
    // The session lock is released on both the normal and the throwing path; the exception is
    // rethrown after the unlock.
    try {
        work();
    } catch (...) {
        session.UnlockSession();
        throw;
    }
    session.UnlockSession();
}

std::unique_ptr<TQLMLocalSession> TQLMDatabase::MakeHandle() const {
    // A non-local database gets no handle: Open and CreateDatabase then raise, DatabaseExists
    // returns false and ChangeCounter returns 0.
    if (!localDatabase_)
        return nullptr;
    auto handle = std::make_unique<TQLMLocalSession>();
    handle->DatabaseName = EngineDatabaseName(DatabaseName());
    handle->DatabaseFileName = fileName_;
    TQLMLockParams lock;
    lockParams_.GetParams(lock);
    handle->LockRetryCount = lock.RetryCount;
    handle->LockDelay = lock.Delay;
    options_.GetOptions(handle->Options);
    cryptoParams_.GetCryptoInfo(handle->CryptoInfo);
    return handle;
}

// ---- connecting

void TQLMDatabase::Open() {
    // Already open returns before BeforeConnect, so the connect events fire only on a real
    // connection.
    if (Connected())
        return;
    if (BeforeConnect)
        BeforeConnect(this);
    CheckDatabaseName();
    AttachSession(true);
    TQLMSession& session = *Session();
    // A borrowed handle skips the leftover removal and the session lock, and borrowed_ keeps Close
    // from disconnecting a handle owned by another component.
    if (HandleShared()) {
        if (TQLMBaseSession* shared = session.FindSharedHandle(DatabaseName())) {
            handle_ = shared;
            borrowed_ = true;
        }
    }
    if (handle_ == nullptr) {
        // Opened for this process alone, the file goes without what a repair
        // cut off by a kill left beside it (TQLMRepairFiles).
        if (exclusive_)
            TQLMRepairFiles::RemoveLeftovers(fileName_);
        Locked([this] {
            std::unique_ptr<TQLMLocalSession> handle = MakeHandle();
            if (!handle)
                DatabaseError("Database open error", this);
            // The requested read-only and exclusive modes go into the handle; after connecting,
            // its actual read-only flag, options and crypto info are copied back.
            handle->ReadOnly = ReadOnly();
            handle->Exclusive = exclusive_;
            handle->SetConnected(true);
            // The component shows the settings of the file it opened.
            SetReadOnly(handle->ReadOnly);
            options_.SetOptions(handle->Options);
            cryptoParams_.SetCryptoInfo(handle->CryptoInfo);
            // handle_ is set only after SetConnected succeeds, so a failing connect leaves the
            // component closed and the unique_ptr destroys the half-made handle.
            ownHandle_ = std::move(handle);
            handle_ = ownHandle_.get();
        });
    }
    // The session is told after handle_ is set, so Connected is already true for its listeners.
    session.DBNotification(dbeOpened, this);
    if (AfterConnect)
        AfterConnect(this);
}

void TQLMDatabase::Close() {
    if (!Connected())
        return;
    if (BeforeDisconnect)
        BeforeDisconnect(this);
    if (Session() != nullptr)
        Session()->DBNotification(dbeClosing, this);
    // Datasets close while the handle still exists, since they may use it as they close.
    CloseDataSetsKeepingThis();
    std::exception_ptr failure;
    if (borrowed_) {
        borrowed_ = false;
        handle_ = nullptr;
    } else {
        // Borrowers close while the own handle is still alive, so none keeps a pointer to a
        // destroyed handle.
        CloseBorrowers();
        std::unique_ptr<TQLMLocalSession> handle = std::move(ownHandle_);
        // handle_ is cleared before the engine close, so the component counts as closed even when
        // SetConnected(false) raises; that failure is held and rethrown only after the reference
        // count reset and AfterDisconnect.
        handle_ = nullptr;
        try {
            handle->SetConnected(false);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    SetRefCount(0);
    if (AfterDisconnect)
        AfterDisconnect(this);
    if (failure)
        std::rethrow_exception(failure);
}

// Each dataset that closes gives the database back to the session, which
// would close it again (or free a temporary one) in the middle of this
// close; the database keeps its connection until its datasets are gone.
void TQLMDatabase::CloseDataSetsKeepingThis() {
    // The previous KeepConnection value is restored on both the normal and the throwing path.
    const bool keep = KeepConnection();
    TQLMBaseDatabase::SetKeepConnection(true);
    try {
        CloseDataSets();
    } catch (...) {
        TQLMBaseDatabase::SetKeepConnection(keep);
        throw;
    }
    TQLMBaseDatabase::SetKeepConnection(keep);
}

// A borrowed handle must not outlive its owner.
void TQLMDatabase::CloseBorrowers() {
    // Nothing to do without a session, or when this component borrowed its own handle.
    if (Session() == nullptr || !ownHandle_)
        return;
    // Walking backwards, with the bound rechecked, lets a closed borrower leave or shrink the
    // session's list without skipping entries or indexing past its end.
    for (int i = Session()->DatabaseCount() - 1; i >= 0; --i) {
        if (i >= Session()->DatabaseCount())
            continue;
        // Databases of other classes cannot borrow this handle and are skipped.
        auto* other = dynamic_cast<TQLMDatabase*>(Session()->Databases(i));
        if (other != nullptr && other != this && other->borrowed_ &&
            other->handle_ == ownHandle_.get())
            other->Close();
    }
}

// ---- the database file

void TQLMDatabase::CreateDatabase() {
    CheckDatabaseName();
    AttachSession(true);
    CheckClosed();
    // The handle made here only creates the file and is destroyed when the lambda ends; the
    // component stays closed.
    Locked([this] {
        std::unique_ptr<TQLMLocalSession> handle = MakeHandle();
        if (!handle)
            DatabaseError("Cannot create database", this);
        handle->CreateDatabase();
    });
}

void TQLMDatabase::DeleteDatabase() {
    CheckDatabaseName();
    AttachSession(true);
    CheckClosed();
    // An empty file name or a missing file returns quietly.
    if (fileName_.empty() || !::FileExists(fileName_))
        return;
    // A file open anywhere (in this process or another) is not deleted.
    if (!::DeleteFile(fileName_))
        DatabaseError(Format("Cannot delete database file '%s': %s", fileName_,
                             SysErrorMessage(GetLastError())),
                      this);
    // A journal left beside it belongs to the file that is gone.
    const std::string journal = TQLMRollbackJournal::JournalName(fileName_);
    // The journal's deletion result is not checked.
    if (::FileExists(journal))
        ::DeleteFile(journal);
}

void TQLMDatabase::RenameDatabase(const std::string& newFileName) {
    CheckDatabaseName();
    AttachSession(true);
    CheckClosed();
    // Unlike DeleteDatabase, a missing file raises here.
    if (!::FileExists(fileName_))
        DatabaseError(
            Format("Cannot rename database file '%s': the file does not exist", fileName_), this);
    // A file in use, or an existing target, stops the rename.
    if (!::RenameFile(fileName_, newFileName))
        DatabaseError(Format("Cannot rename database file '%s' to '%s': %s", fileName_, newFileName,
                             SysErrorMessage(GetLastError())),
                      this);
    // A journal goes with its file, so that a cut-off commit can still be
    // undone under the new name.
    const std::string journal = TQLMRollbackJournal::JournalName(fileName_);
    // The journal moves only after the file did, and a failed journal rename is not reported;
    // fileName_ takes the new name only after the file rename succeeded.
    if (::FileExists(journal))
        ::RenameFile(journal, TQLMRollbackJournal::JournalName(newFileName));
    fileName_ = newFileName;
}

bool TQLMDatabase::DatabaseExists() {
    // Open asks its handle; closed asks a handle made from the current settings, false for a
    // non-local database.
    if (Connected())
        return handle_->DatabaseExists();
    std::unique_ptr<TQLMLocalSession> handle = MakeHandle();
    return handle && handle->DatabaseExists();
}

uint32_t TQLMDatabase::ChangeCounter() {
    // A session of its own asks the open file's shared object when there is one.
    std::unique_ptr<TQLMLocalSession> handle = MakeHandle();
    return handle ? handle->GetChangeCounter() : 0;
}

void TQLMDatabase::GetTableNames(std::vector<std::string>& names) {
    // Only a connection opened here is closed again, also when the query raises; a closed
    // component therefore fires the connect and disconnect events for each call.
    const bool wasConnected = Connected();
    Open();
    try {
        handle_->GetTableNames(names);
    } catch (...) {
        if (!wasConnected)
            Close();
        throw;
    }
    if (!wasConnected)
        Close();
}

bool TQLMDatabase::TableExists(const std::string& tableName) {
    const bool wasConnected = Connected();
    Open();
    bool exists = false;
    try {
        exists = handle_->TableExists(tableName);
    } catch (...) {
        if (!wasConnected)
            Close();
        throw;
    }
    if (!wasConnected)
        Close();
    return exists;
}

// ---- transactions

bool TQLMDatabase::InTransaction() {
    // Each transaction call raises through CheckOpened on a closed component before touching
    // handle_.
    CheckOpened();
    return handle_->InTransaction();
}

void TQLMDatabase::StartTransaction() {
    CheckOpened();
    handle_->StartTransaction();
}

void TQLMDatabase::Commit(bool flush) {
    CheckOpened();
    handle_->Commit(flush);
}

void TQLMDatabase::Rollback() {
    CheckOpened();
    handle_->Rollback();
}

void TQLMDatabase::DoProgress(TQLMDatabaseOperation operation, bool& abort, double percentage) {
    // Without a handler, abort is left as the caller set it.
    if (OnProgress)
        OnProgress(this, percentage, operation, abort);
}
