/*
 * Binds a session to the database object that OpenDatabaseList keeps for its file or built-in
 * name, reusing an open one or adding a new one, always with the list locked. Connect and
 * CreateDatabase bind for longer. The questions about the file go through AskDatabase, which binds
 * an object only for the call and removes one it had to create. The session owns one transaction
 * at a time on disk databases. Ending it first releases the transaction holds, and the transaction
 * is dropped whether ending succeeds or fails. Disconnect rolls back, unbinds and reports its
 * first failure.
 */
#include "dbengine/access/TQLMLocalSession.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMFileSystem.h"
#include "dbengine/storage/TQLMTransaction.h"

#include <exception>

namespace {

// The built-in database names, compared in upper case.
const char* const kMemoryName = "MEMORY";
const char* const kTempName = "TEMP";

// Holds OpenDatabaseList's lock for a scope.
class TListLock {
public:
    // Locks in the constructor and unlocks in the destructor, so the list is released also when
    // the locked code throws.
    TListLock() { OpenDatabaseList().Lock(); }
    ~TListLock() { OpenDatabaseList().Unlock(); }
    TListLock(const TListLock&) = delete;
    TListLock& operator=(const TListLock&) = delete;
};

// Takes a database object out of the list and frees it; a failure to do so
// is not the error worth reporting to the caller.
void FreeQuietly(TQLMDatabaseData* data) noexcept {
    // Any exception from Remove is swallowed, so the caller's own answer or exception is what
    // travels on.
    try {
        OpenDatabaseList().Remove(data);
    } catch (...) {
    }
}

// The same silence for FreeIfUnused, used when Connect fails.
void FreeIfUnusedQuietly(TQLMDatabaseData* data) noexcept {
    try {
        data->FreeIfUnused();
    } catch (...) {
    }
}

[[noreturn]] void RaiseNil(int32_t nativeError) {
    throw EQLMException(nativeError, "Nil pointer occured");
}

} // namespace

// SetConnected returns at once for an unbound session, so destroying a session that never
// connected does nothing.
TQLMLocalSession::~TQLMLocalSession() {
    try {
        SetConnected(false);
    } catch (...) {
        // A destructor cannot report; the database object is left consistent.
    }
}

// ---- finding the database object

bool TQLMLocalSession::IsSameDatabase(const TQLMDatabaseData& data) const {
    // For MEMORY or TEMP, the object's upper-cased name must equal DatabaseName as written. Other
    // sessions compare file names upper-cased on both sides, so Shop.db and SHOP.DB match.
    if (DatabaseName == kMemoryName || DatabaseName == kTempName)
        return TQLMCollation::UpperCase(data.Name()) == DatabaseName;
    return TQLMCollation::UpperCase(data.Name()) == TQLMCollation::UpperCase(DatabaseFileName);
}

TQLMDatabaseData* TQLMLocalSession::FindDatabaseData() const {
    return OpenDatabaseList().Find(
        [this](const TQLMDatabaseData& data) { return IsSameDatabase(data); });
}

TQLMDatabaseData* TQLMLocalSession::CreateDatabaseData() {
    return OpenDatabaseList().Add(
        std::make_unique<TQLMDiskDatabaseData>(DatabaseFileName, CryptoInfo));
}

// The search and the add happen under one lock, so two sessions of the same file connecting at
// once cannot each add an object.
TQLMDatabaseData* TQLMLocalSession::GetDatabaseData() {
    TListLock lock;
    if (TQLMDatabaseData* data = FindDatabaseData())
        return data;
    return CreateDatabaseData();
}

bool TQLMLocalSession::IsBuiltInDatabase(const TQLMDatabaseData& data) const {
    const std::string name = TQLMCollation::UpperCase(data.Name());
    return name == kMemoryName || name == kTempName;
}

template <class T>
T TQLMLocalSession::AskDatabase(const std::function<T(TQLMDatabaseData&)>& ask) {
    // A bound session is asked directly. Otherwise an object already in the list is used and left
    // there, while one created for the call is removed again afterwards, on success and on failure
    // alike.
    TListLock lock;
    if (databaseData_)
        return ask(*databaseData_);
    TQLMDatabaseData* data = FindDatabaseData();
    const bool created = data == nullptr;
    if (created)
        data = CreateDatabaseData();
    // Bound only for the call: GetConnected reports true while ask runs, and the session is
    // unbound again once it returns or throws.
    databaseData_ = data;
    try {
        T answer = ask(*data);
        databaseData_ = nullptr;
        if (created)
            FreeQuietly(data);
        return answer;
    } catch (...) {
        databaseData_ = nullptr;
        if (created)
            FreeQuietly(data);
        throw;
    }
}

// ---- connecting

bool TQLMLocalSession::GetConnected() {
    return databaseData_ != nullptr;
}

void TQLMLocalSession::SetConnected(bool connected) {
    // Requesting the current state does nothing, so Disconnect never meets a null databaseData_
    // and Connect never rebinds.
    if (connected == GetConnected())
        return;
    if (connected)
        Connect();
    else
        Disconnect();
}

void TQLMLocalSession::Connect() {
    TListLock lock;
    // Drops any leftover transaction before binding.
    transaction_.reset();
    TQLMDatabaseData* data = GetDatabaseData();
    databaseData_ = data;
    try {
        data->ConnectSession(*this);
    } catch (...) {
        // A failed connect leaves the session unbound and hands the object to FreeIfUnused. That
        // call's own failure is swallowed so the connect error is reported.
        databaseData_ = nullptr;
        FreeIfUnusedQuietly(data);
        throw;
    }
}

// Every step runs even when an earlier one fails, so that the session ends
// unbound; the first failure is reported.
void TQLMLocalSession::Disconnect() {
    // Transaction holds are released before the list lock is taken.
    ReleaseTransactionHolds();
    TListLock lock;
    std::exception_ptr failure;
    if (transaction_) {
        try {
            // A rollback failure is kept for reporting, and the transaction is freed anyway.
            transaction_->Rollback();
        } catch (...) {
            failure = std::current_exception();
        }
        transaction_.reset();
    }
    TQLMDatabaseData* data = databaseData_;
    // Cleared before DisconnectSession runs, so the session is unbound even if that call or
    // FreeIfUnused throws.
    databaseData_ = nullptr;
    try {
        data->DisconnectSession(*this);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        data->FreeIfUnused();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TQLMLocalSession::CreateDatabase() {
    TListLock lock;
    // Refuses when an object for this database is already in the list, whether this session or
    // another one bound it.
    if (FindDatabaseData())
        throw EQLMException(20092, "Cannot create database. Database is already open");
    TQLMDatabaseData* data = CreateDatabaseData();
    // Bound only while the file is created. Success unbinds and hands the object to FreeIfUnused,
    // so the session stays unconnected. Failure removes the object from the list.
    databaseData_ = data;
    try {
        data->CreateDatabase(*this);
    } catch (...) {
        databaseData_ = nullptr;
        FreeQuietly(data);
        throw;
    }
    databaseData_ = nullptr;
    data->FreeIfUnused();
}

// ---- questions about the database

void TQLMLocalSession::Flush() {
    // Unlike the questions below, Flush needs a connected session and does not bind one for the
    // call.
    if (!databaseData_)
        RaiseNil(11235);
    databaseData_->Flush();
}

double TQLMLocalSession::GetFormatVersion() {
    return AskDatabase<double>(
        [this](TQLMDatabaseData& data) { return data.GetFileVersion(*this); });
}

int32_t TQLMLocalSession::GetPageCount() {
    return AskDatabase<int32_t>(
        [this](TQLMDatabaseData& data) { return data.GetPageCount(*this); });
}

uint32_t TQLMLocalSession::GetChangeCounter() {
    return AskDatabase<uint32_t>(
        [this](TQLMDatabaseData& data) { return data.GetChangeCounter(*this); });
}

int32_t TQLMLocalSession::GetFreePageCount() {
    return AskDatabase<int32_t>(
        [this](TQLMDatabaseData& data) { return data.GetFreePageCount(*this); });
}

bool TQLMLocalSession::IsEncrypted() {
    return AskDatabase<bool>([this](TQLMDatabaseData& data) { return data.IsEncrypted(*this); });
}

bool TQLMLocalSession::HasPassword() {
    return AskDatabase<bool>([this](TQLMDatabaseData& data) { return data.HasPassword(*this); });
}

bool TQLMLocalSession::CheckPassword() {
    return AskDatabase<bool>([this](TQLMDatabaseData& data) { return data.CheckPassword(*this); });
}

bool TQLMLocalSession::DatabaseFileExists() {
    return AskDatabase<bool>(
        [this](TQLMDatabaseData& data) { return data.DatabaseFileExists(*this); });
}

void TQLMLocalSession::EmbedInFile(const std::string& sourceFileName,
                                   const std::string& targetFileName) {
    // AskDatabase needs a result type, so the actions that have no answer return a dummy true.
    AskDatabase<bool>([&](TQLMDatabaseData& data) {
        data.EmbedInFile(*this, sourceFileName, targetFileName);
        return true;
    });
}

void TQLMLocalSession::DetachFromHostFile() {
    AskDatabase<bool>([this](TQLMDatabaseData& data) {
        data.DetachFromHostFile(*this);
        return true;
    });
}

bool TQLMLocalSession::DatabaseExists() {
    // Checks the file system directly without any database object. An empty file name gives false.
    return !DatabaseFileName.empty() && TQLMFileSystem::OS().FileExists(DatabaseFileName);
}

void TQLMLocalSession::GetTableNames(std::vector<std::string>& names) {
    AskDatabase<bool>([&names](TQLMDatabaseData& data) {
        data.GetTableNames(names);
        return true;
    });
}

bool TQLMLocalSession::TableExists(const std::string& tableName) {
    return AskDatabase<bool>(
        [&tableName](TQLMDatabaseData& data) { return data.TableExists(tableName); });
}

// ---- transactions

void TQLMLocalSession::StartTransaction() {
    TListLock lock;
    // Checks run in this order: unbound, a transaction already open, then a built-in MEMORY or
    // TEMP database.
    if (!databaseData_)
        RaiseNil(10813);
    if (transaction_)
        throw EQLMException::CreateFmt(10814, "Transaction already started in database '%s'",
                                       {databaseData_->Name()});
    if (IsBuiltInDatabase(*databaseData_))
        throw EQLMException(10831,
                            "Cannot start transaction. Only disk databases are allowed for this");
    transaction_ = std::make_unique<TQLMTransaction>(*this, *databaseData_);
}

void TQLMLocalSession::EndTransaction(const std::function<void(TQLMTransaction&)>& end) {
    // Holds are released before the end action runs. On success the transaction goes through
    // TQLMTransaction::Free. On failure it is reset before the exception travels on.
    ReleaseTransactionHolds();
    try {
        end(*transaction_);
    } catch (...) {
        // A failed commit rolls back and a failed rollback still ends: the
        // transaction is over either way.
        transaction_.reset();
        throw;
    }
    TQLMTransaction::Free(transaction_);
}

void TQLMLocalSession::Commit(bool flush) {
    // Both checks come before EndTransaction, which dereferences transaction_ without checking it.
    if (!databaseData_)
        RaiseNil(10815);
    if (!transaction_)
        throw EQLMException::CreateFmt(10816, "Transaction is not started in database '%s'",
                                       {databaseData_->Name()});
    EndTransaction([flush](TQLMTransaction& transaction) { transaction.Commit(flush); });
}

void TQLMLocalSession::Rollback() {
    if (!databaseData_)
        RaiseNil(10817);
    if (!transaction_)
        throw EQLMException::CreateFmt(10818, "Transaction is not started in database '%s'",
                                       {databaseData_->Name()});
    EndTransaction([](TQLMTransaction& transaction) { transaction.Rollback(); });
}

void TQLMLocalSession::RemoveSessionLocks() {
    // Does nothing while unbound.
    if (databaseData_)
        databaseData_->RemoveSessionLocks(SessionID);
}
