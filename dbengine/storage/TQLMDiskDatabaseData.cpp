/*
 * Ties a database object to one file on disk. The first session to connect opens the file through
 * a disk page manager and loads its system directory, sessions file and table list, and the last
 * session to disconnect closes it. Opening, closing, connecting and the questions about the file
 * all take the object's lock (TGuard) first. Header questions open the file briefly when no
 * session has it open. The table list is read with the file's tables lock taken and given back
 * around each call, and table locks go through a locks manager that exists only while the file is
 * open.
 */
#include "dbengine/storage/TQLMDiskDatabaseData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMPageCipher.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/EQLMDamagedFile.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMActiveSessionsFile.h"
#include "dbengine/storage/TQLMDatabaseDataLock.h"
#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMDiskTableData.h"
#include "dbengine/storage/TQLMFileSystem.h"
#include "dbengine/storage/TQLMSystemDirectory.h"
#include "dbengine/storage/TQLMTableListFile.h"
#include "dbengine/storage/TQLMTableLocksManager.h"
#include "platform/os/EOSError.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using TGuard = TQLMDatabaseDataLock;

TQLMLockParams SessionLockParams(const TQLMBaseSession& session) {
    // The retry count and delay taken here are used by every retry of this object: the page
    // manager, the sessions file and TryWithRetries.
    return {session.LockRetryCount, session.LockDelay};
}

// Copies the whole of `source` to the end of `target`.
void AppendFile(TQLMFileIO& source, TQLMFileIO& target) {
    std::vector<uint8_t> buffer(1 << 16);
    int64_t position = target.Size();
    // Reads 64 KiB at a time until a read returns nothing, and writes each piece after the
    // target's size on entry plus what was already copied. An empty source appends nothing.
    for (int64_t offset = 0;;) {
        int64_t count = source.ReadAt(buffer.data(), offset, static_cast<int64_t>(buffer.size()));
        if (count <= 0)
            break;
        target.WriteAt(buffer.data(), position, count);
        offset += count;
        position += count;
    }
}

} // namespace

TQLMDiskDatabaseData::TQLMDiskDatabaseData(const std::string& fileName,
                                           const TQLMCryptoInfo& cryptoInfo,
                                           TQLMFileSystem* fileSystem)
    : TQLMDatabaseData(fileName), fileSystem_(fileSystem), cryptoInfo_(cryptoInfo) {}

TQLMDiskDatabaseData::~TQLMDiskDatabaseData() {
    // Closes whatever is still open without raising, because a destructor must not throw, and only
    // then hands the kept crypto settings to ForgetAndWipeCryptoInfo.
    DropOpenObjects();
    ForgetAndWipeCryptoInfo(cryptoInfo_);
}

void TQLMDiskDatabaseData::Destroy() {
    // This is the check that TQLMDatabaseList::Remove runs first. While it throws, the object
    // stays in the list.
    if (Opened())
        throw EQLMException(10499, "Error - database file is not closed");
}

// ---------------------------------------------------------------------------
// Opening and closing the file

// A table state kept for the next cursor refers to the file's page manager.
void TQLMDiskDatabaseData::DropParkedTableStates() noexcept {
    // This must run before the page manager goes, because the parked states refer to it.
    for (TQLMTableData* table : TableDataList())
        if (auto* disk = dynamic_cast<TQLMDiskTableData*>(table))
            disk->DropParkedState();
}

// Tears down in the reverse order of opening: the objects that use the page manager go first, then
// the file closes. Any close error is swallowed, so this can run from destructors and failure
// paths.
void TQLMDiskDatabaseData::DropOpenObjects() noexcept {
    DropParkedTableStates();
    locksManager_.reset();
    sessionsFile_.reset();
    tableList_.reset();
    directory_.reset();
    if (diskPageManager_) {
        try {
            diskPageManager_->CloseFile();
        } catch (...) {
        }
    }
    // The alias is cleared before SetPageManager frees the manager it owns, so the alias never
    // points at a freed manager.
    diskPageManager_ = nullptr;
    SetPageManager(nullptr);
}

void TQLMDiskDatabaseData::OpenDatabaseFile(TQLMDatabaseSession& session) {
    lockParams_ = SessionLockParams(session);
    TQLMCryptoInfo crypto = session.CryptoInfo;
    if (Opened())
        throw EQLMException::CreateFmt(10498, "Error - database file %s is in use.", {Name()});
    try {
        // The manager is handed to the base class at once, so any failure below reaches
        // DropOpenObjects with the manager owned, and it is closed there.
        auto manager = std::make_unique<TQLMDiskPageManager>(lockParams_, fileSystem_);
        diskPageManager_ = manager.get();
        SetPageManager(std::move(manager));
        diskPageManager_->CryptoInfo() = crypto;
        // readOnly is in-out: it goes in as the session's wish and may come back true, and the
        // session receives that result.
        bool readOnly = session.ReadOnly;
        diskPageManager_->OpenFile(Name(), readOnly, session.Exclusive, false);
        session.ReadOnly = readOnly;
        cryptoInfo_ = diskPageManager_->CryptoInfo();
        // The crypto settings as the manager has them after opening are kept for later sessions.
        // With no algorithm the mode is set to 0.
        if (cryptoInfo_.Algorithm == craNone)
            cryptoInfo_.Mode = 0;

        // The file's own lists come from one committed state.
        TQLMFileLock::TScope reading(diskPageManager_->DatabaseFile().FileLock(),
                                     TQLMFileLock::lkShared);
        // The directory loads first, because the sessions file and the table list are found
        // through its entries.
        EQLMDamagedFile::Reading([&] {
            directory_ = std::make_unique<TQLMSystemDirectory>(*diskPageManager_);
            directory_->LoadDirectory();
            sessionsFile_ =
                std::make_unique<TQLMActiveSessionsFile>(*diskPageManager_, lockParams_);
            sessionsFile_->OpenFile(directory_->FindEntry(TQLMSystemDirectory::fkSessionsFile));
            tableList_ = std::make_unique<TQLMTableListFile>(*diskPageManager_);
            tableList_->OpenFile(directory_->FindEntry(TQLMSystemDirectory::fkTableList));
        });
        locksManager_ = std::make_unique<TQLMTableLocksManager>(Name());

        // These values come from the opened file, not from the session, and ConnectSession copies
        // them into every session that joins.
        maxSessionCount_ = sessionsFile_->MaxSessionCount();
        pageSize_ = diskPageManager_->Header().PageSize();
        extentPageCount_ = diskPageManager_->Header().ExtentPageCount();
        randomSearchRetryCount_ = session.Options.RandomSearchRetryCount;
    } catch (...) {
        DropOpenObjects();
        throw;
    }
}

void TQLMDiskDatabaseData::CloseDatabaseFile(TQLMDatabaseSession& session) {
    // Locks a session failed to give back go with the file: they would keep
    // the file from closing otherwise.
    locksManager_.reset();
    sessionsFile_.reset();
    tableList_.reset();
    directory_.reset();
    for (TQLMTableData* table : TableDataList())
        table->ReleaseSessionIndexResources(session.SessionID);
    DropParkedTableStates();
    if (diskPageManager_) {
        // Unlike DropOpenObjects, a failed close is not swallowed: everything is dropped and the
        // error goes on to the caller.
        try {
            diskPageManager_->CloseFile();
        } catch (...) {
            DropOpenObjects();
            throw;
        }
    }
    diskPageManager_ = nullptr;
    SetPageManager(nullptr);
}

int32_t TQLMDiskDatabaseData::GetFreeSessionID() const {
    // The smallest positive ID no connected session has.
    const auto& sessions = SessionList();
    // With n sessions, n + 2 slots cover IDs 0 to n + 1. At most n of the IDs 1 to n + 1 are
    // taken, so the loop stops by n + 1. For example, IDs 1, 2 and 4 give 5 slots with 1, 2 and 4
    // set, so the answer is 3.
    std::vector<bool> used(sessions.size() + 2, false);
    for (const TQLMDatabaseSession* session : sessions)
        if (session->SessionID > 0 && static_cast<size_t>(session->SessionID) < used.size())
            used[session->SessionID] = true;
    int32_t id = 1;
    while (used[id])
        ++id;
    return id;
}

void TQLMDiskDatabaseData::ConnectSession(TQLMDatabaseSession& session) {
    TGuard guard(*this);
    // Records whether this call opened the file, so a failed connect closes only a file that it
    // opened itself.
    bool opened = false;
    if (!Opened()) {
        OpenDatabaseFile(session);
        opened = true;
    }
    try {
        int32_t id = GetFreeSessionID();
        // The file's settings overwrite whatever the session asked for.
        session.Options.MaxSessionCount = maxSessionCount_;
        session.Options.PageSize = pageSize_;
        session.Options.ExtentPageCount = extentPageCount_;
        session.CryptoInfo = cryptoInfo_;
        // A session joining a file opened read-only can only read it too.
        session.ReadOnly = session.ReadOnly || diskPageManager_->ReadOnly();
        const char* tooMany =
            "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d";
        // When kMaxSessions sessions are already connected, the session is refused, and the
        // handler below closes a file opened by this call.
        if (SessionCount() >= kMaxSessions)
            throw EQLMException::CreateFmt(10843, tooMany, {kMaxSessions});
        if (id > kMaxSessions)
            throw EQLMException::CreateFmt(11334, tooMany, {kMaxSessions});
        session.SessionID = id;
        // AddSession comes last, so a throw above leaves the session out of the session list.
        AddSession(session);
    } catch (...) {
        if (opened)
            CloseDatabaseFile(session);
        throw;
    }
}

void TQLMDiskDatabaseData::DisconnectSession(TQLMDatabaseSession& session) {
    TGuard guard(*this);
    RemoveSession(session);
    // The file closes with the last session. The session passed in only supplies the ID whose
    // index resources the tables give back.
    if (SessionCount() == 0 && Opened())
        CloseDatabaseFile(session);
}

bool TQLMDiskDatabaseData::FreeIfUnused() {
    {
        // The guard's scope ends before Remove, because Remove frees this object and its lock with
        // it. An object that belongs to no list is never freed here.
        TGuard guard(*this);
        if (SessionCount() != 0 || !List())
            return false;
    }
    List()->Remove(this); // `this` is gone now
    return true;
}

// ---------------------------------------------------------------------------
// Creating a database file

void TQLMDiskDatabaseData::CreateDatabase(TQLMDatabaseSession& session) {
    TGuard guard(*this);
    if (Opened())
        throw EQLMException::CreateFmt(10674, "Error - database file %s is in use.", {Name()});
    // Every setting comes from the session, because there is no file yet to read them from.
    lockParams_ = SessionLockParams(session);
    cryptoInfo_ = session.CryptoInfo;
    maxSessionCount_ = session.Options.MaxSessionCount;
    pageSize_ = session.Options.PageSize;
    extentPageCount_ = session.Options.ExtentPageCount;
    randomSearchRetryCount_ = session.Options.RandomSearchRetryCount;
    // Page size and extent page count are passed on as 16-bit values, so anything outside 0 to
    // 65535 is refused before any file is made.
    auto fits16 = [](int32_t v) { return v >= 0 && v <= std::numeric_limits<uint16_t>::max(); };
    if (!fits16(pageSize_) || !fits16(extentPageCount_))
        throw EQLMMathError("Range check error");

    // This local manager creates the file, fills it and closes it again here. The file stays
    // closed until a session connects.
    TQLMDiskPageManager manager(lockParams_, fileSystem_);
    manager.CryptoInfo() = cryptoInfo_;
    manager.CreateFile(Name(), static_cast<uint16_t>(pageSize_),
                       static_cast<uint16_t>(extentPageCount_));
    try {
        // The sessions file and the table list are registered in the new directory under the same
        // kinds that OpenDatabaseFile looks up.
        TQLMSystemDirectory directory(manager);
        directory.CreateDirectory();
        TQLMActiveSessionsFile sessions(manager, lockParams_);
        directory.AddEntry(TQLMSystemDirectory::fkSessionsFile,
                           sessions.CreateFile(maxSessionCount_));
        TQLMTableListFile tables(manager);
        directory.AddEntry(TQLMSystemDirectory::fkTableList, tables.CreateFile());
        directory.SaveDirectory();
        // The pages are committed under the internal session ID and flushed before the file
        // closes, and a failure before that reaches the rollback below.
        manager.CommitSessionPages(QLMInternalSessionID);
        manager.Flush();
    } catch (...) {
        // What was written stays on disk; the pages not yet written go.
        manager.RollbackSessionPages(QLMInternalSessionID);
        manager.CloseFile();
        throw;
    }
    manager.CloseFile();
}

TQLMTableData* TQLMDiskDatabaseData::CreateTableData(TQLMCursor& cursor) {
    // The new table object is named after the cursor's table and handed to AddTableData.
    return AddTableData(std::make_unique<TQLMDiskTableData>(*this, cursor.TableName));
}

void TQLMDiskDatabaseData::Flush() {
    // Does nothing while no session has the file open.
    if (diskPageManager_)
        diskPageManager_->Flush();
}

// ---------------------------------------------------------------------------
// Questions about the file

template <class T>
T TQLMDiskDatabaseData::AskFile(const std::function<T(TQLMDiskPageManager&)>& read) {
    TGuard guard(*this);
    // With the file open, the header is read again first, so the answer follows the file rather
    // than what was read when it opened.
    if (diskPageManager_) {
        diskPageManager_->ReadHeader();
        return read(*diskPageManager_);
    }
    // Otherwise the file is opened read-only for this one question and is closed whether read
    // returns or throws.
    TQLMDiskPageManager manager(lockParams_, fileSystem_);
    bool readOnly = true;
    manager.OpenFile(Name(), readOnly, false, true);
    try {
        T answer = read(manager);
        manager.CloseFile();
        return answer;
    } catch (...) {
        manager.CloseFile();
        throw;
    }
}

double TQLMDiskDatabaseData::GetFileVersion(TQLMDatabaseSession&) {
    return AskFile<double>([](TQLMDiskPageManager& m) { return m.Header().Version(); });
}

int32_t TQLMDiskDatabaseData::GetPageCount(TQLMDatabaseSession&) {
    return AskFile<int32_t>([](TQLMDiskPageManager& m) { return m.Header().PageCount(); });
}

uint32_t TQLMDiskDatabaseData::GetChangeCounter(TQLMDatabaseSession&) {
    return AskFile<uint32_t>(
        [](TQLMDiskPageManager& m) { return static_cast<uint32_t>(m.Header().StateCounter()); });
}

int32_t TQLMDiskDatabaseData::GetFreePageCount(TQLMDatabaseSession&) {
    // Unlike the other questions, this one needs the open file: with no file, or no free-space
    // manager, it answers 0.
    TGuard guard(*this);
    if (!diskPageManager_ || !diskPageManager_->FreeSpaceManager())
        return 0;
    return diskPageManager_->FreeSpaceManager()->GetFreePageCount();
}

bool TQLMDiskDatabaseData::IsEncrypted(TQLMDatabaseSession&) {
    try {
        // Any Exception raised while asking gives false rather than raising.
        return AskFile<bool>(
            [](TQLMDiskPageManager& m) { return m.Header().CryptoAlgorithm() != craNone; });
    } catch (const Exception&) {
        return false;
    }
}

bool TQLMDiskDatabaseData::HasPassword(TQLMDatabaseSession&) {
    try {
        // Any Exception raised while asking gives false rather than raising.
        return AskFile<bool>([](TQLMDiskPageManager& m) { return m.Header().HasPassword(); });
    } catch (const Exception&) {
        return false;
    }
}

// The file's algorithm and mode with the session's key, password and
// initialisation vector; the merged settings go back to the session.
bool TQLMDiskDatabaseData::CheckPassword(TQLMDatabaseSession& session) {
    try {
        return AskFile<bool>([&](TQLMDiskPageManager& m) {
            // The file's algorithm and mode go to the session before the check, so the session
            // receives them even when the password is wrong. An unencrypted file accepts any
            // password.
            TQLMCryptoInfo merged = session.CryptoInfo;
            merged.Algorithm = m.Header().CryptoAlgorithm();
            merged.Mode = m.Header().CryptoMode();
            session.CryptoInfo = merged;
            if (merged.Algorithm == craNone)
                return true;
            return VerifyPasswordCheckBlock(m.Header().CheckBlock(), merged);
        });
    } catch (const Exception&) {
        return true; // a file that cannot be opened asks for no password
    }
}

bool TQLMDiskDatabaseData::DatabaseFileExists(TQLMDatabaseSession&) {
    TGuard guard(*this);
    // An open file counts as present without touching the disk. Otherwise ContainsDatabase looks
    // at the file by name.
    if (Opened())
        return true;
    TQLMDiskPageManager manager(lockParams_, fileSystem_);
    return manager.ContainsDatabase(Name());
}

void TQLMDiskDatabaseData::DetachFromHostFile(TQLMDatabaseSession&) {
    TGuard guard(*this);
    // Cutting the file under its sessions would take the database from them.
    if (Opened())
        throw EQLMException::CreateFmt(10676, "Error - database file %s is in use.", {Name()});
    TQLMDiskPageManager manager(lockParams_, fileSystem_);
    manager.TruncateAtHeader(Name());
}

void TQLMDiskDatabaseData::EmbedInFile(TQLMDatabaseSession&, const std::string& hostFileName,
                                       const std::string& targetFileName) {
    TGuard guard(*this);
    // Falls back to the operating system's file system when none was given.
    TQLMFileSystem& files = fileSystem_ ? *fileSystem_ : TQLMFileSystem::OS();
    try {
        auto host = files.OpenFile(hostFileName, false, true);
        auto database = files.OpenFile(Name(), false, false);
        // The new target holds the host's bytes followed by the database's bytes, written by two
        // passes of AppendFile.
        auto target = files.CreateFile(targetFileName);
        AppendFile(*host, *target);
        AppendFile(*database, *target);
        target->Close();
        database->Close();
        host->Close();
    } catch (const EOSError& e) {
        throw EQLMException::CreateFmt(10682, "Error embedding database file '%s' into '%s' - %s",
                                       {Name(), targetFileName, e.Message()});
    }
}

// ---------------------------------------------------------------------------
// The table list and the table locks

template <class T>
T TQLMDiskDatabaseData::WithTablesLock(int32_t lockCode, int32_t unlockCode,
                                       const std::function<T()>& work) {
    TGuard guard(*this);
    // Runs work between LockTables and UnlockTables under the object's lock. The lock is tried
    // with the session's retry settings, and a failure raises lockCode.
    if (!tableList_)
        throw EQLMException(10683, "Nil pointer occured");
    if (!TryWithRetries(lockParams_, [this] { return LockTables(); }))
        throw EQLMException::CreateFmt(lockCode, "Error locking Tables in database '%s'", {Name()});
    // result is default-constructed first, so T needs a default constructor and assignment.
    T result;
    try {
        result = work();
    } catch (...) {
        // When work throws, the tables are unlocked without checking the result, and the original
        // error goes on.
        UnlockTables();
        throw;
    }
    // A failed unlock raises unlockCode even though work succeeded, and its result is not
    // returned.
    if (!UnlockTables())
        throw EQLMException::CreateFmt(unlockCode, "Error unlocking Tables in database '%s'",
                                       {Name()});
    return result;
}

void TQLMDiskDatabaseData::GetTableNames(std::vector<std::string>& names) {
    WithTablesLock<bool>(10612, 10613, [&] {
        tableList_->ListNames(names);
        return true;
    });
}

bool TQLMDiskDatabaseData::TableExists(const std::string& tableName) {
    return WithTablesLock<bool>(10614, 10615, [&] { return tableList_->TableExists(tableName); });
}

bool TQLMDiskDatabaseData::FindTableEntry(const std::string& tableName, TQLMTableListEntry& entry) {
    // Reads the table list without the tables lock, unlike TableExists and GetTableNames.
    TGuard guard(*this);
    if (!tableList_)
        throw EQLMException(10684, "Nil pointer occured");
    return tableList_->FindEntry(tableName, entry);
}

bool TQLMDiskDatabaseData::LockTables() {
    // Gives false when no file is open. Otherwise the page manager does the locking.
    return diskPageManager_ && diskPageManager_->LockTables();
}

bool TQLMDiskDatabaseData::UnlockTables() {
    return diskPageManager_ && diskPageManager_->UnlockTables();
}

void TQLMDiskDatabaseData::GetSessionLocks(int32_t sessionID,
                                           std::vector<TQLMTableLockItemForSession>& locks) {
    if (locksManager_)
        locksManager_->GetSessionLocks(sessionID, locks);
}

bool TQLMDiskDatabaseData::LockTable(const std::string& tableName, int32_t sessionID,
                                     TQLMTableLockItemForSession* item, int lockType) {
    TQLMTableListEntry entry;
    // Gives false when the file is closed or the table is not in the list, before any attempt at
    // the lock.
    if (!locksManager_ || !FindTableEntry(tableName, entry))
        return false;
    // At least one attempt: a lock reported as granted must be recorded.
    TQLMLockParams params{std::max(lockParams_.RetryCount, 1), lockParams_.Delay};
    return TryWithRetries(
        params, [&] { return locksManager_->LockTable(tableName, sessionID, lockType, item); });
}

bool TQLMDiskDatabaseData::UnlockTable(const std::string& tableName, int32_t sessionID,
                                       const TQLMTableLockItemForSession* item) {
    if (locksManager_)
        locksManager_->UnlockTable(tableName, sessionID, item);
    // Always reports success, even when the file is closed and nothing was unlocked.
    return true;
}

void TQLMDiskDatabaseData::RemoveSessionLocks(int32_t sessionID) {
    // With the file closed there are no locks to remove.
    if (locksManager_)
        locksManager_->RemoveSessionLocks(sessionID);
}
