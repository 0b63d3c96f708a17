#pragma once

#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/base/TQLMSessionNamedObjectSequenceValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMTransaction;
class TQLMTransactionHold;

// File creation settings that a session hands to its database.
struct TQLMSessionOptions {
    int32_t MaxSessionCount = 1;
    int32_t PageSize = 4096;
    int32_t ExtentPageCount = 8;
    int32_t RandomSearchRetryCount = 10;
};

// One connection of a database component to one database. The component
// fills the names, options, lock parameters and crypto info before it
// connects; the local session implements the operations.
//
// A descendant must disconnect in its own destructor: by the time this base
// is destroyed the descendant's SetConnected can no longer run. The password
// in the crypto info is wiped when the session goes.
class TQLMBaseSession {
public:
    TQLMBaseSession() = default;
    TQLMBaseSession(const TQLMBaseSession&) = delete;
    TQLMBaseSession& operator=(const TQLMBaseSession&) = delete;
    // Releases the holds still listed.
    virtual ~TQLMBaseSession();

    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool connected) = 0;
    // The base raises "Error - operation is not supported" (10888).
    virtual void CreateDatabase();
    virtual void Flush() = 0;
    virtual double GetFormatVersion() = 0;
    virtual int32_t GetPageCount() = 0;
    virtual int32_t GetFreePageCount() = 0;
    virtual bool IsEncrypted() = 0;
    virtual bool HasPassword() = 0;
    virtual bool CheckPassword() = 0;
    virtual bool DatabaseExists() = 0;
    virtual void GetTableNames(std::vector<std::string>& names) = 0;
    virtual bool TableExists(const std::string& tableName) = 0;
    virtual void EmbedInFile(const std::string& sourceFileName,
                             const std::string& targetFileName) = 0;
    virtual void DetachFromHostFile() = 0;
    virtual bool DatabaseFileExists() = 0;
    virtual bool InTransaction() = 0;
    virtual void StartTransaction() = 0;
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;
    // The base does nothing.
    virtual void RemoveSessionLocks() {}
    // The session's running transaction (the session owns it); none outside
    // a transaction and none in the base. Disk tables lock through it while
    // it runs.
    virtual TQLMTransaction* Transaction() { return nullptr; }

    // ---- holds kept while the transaction runs (TQLMTransactionHold.h)
    void AddTransactionHold(TQLMTransactionHold& hold);
    // Nothing happens for a hold that is not listed.
    void RemoveTransactionHold(TQLMTransactionHold& hold) noexcept;
    // Releases every listed hold; the ends of a transaction call it first.
    void ReleaseTransactionHolds() noexcept;

    // The sequence value object whose name equals `sequenceName` exactly
    // (case-sensitive); nullptr when none.
    TQLMSessionNamedObjectSequenceValue*
    FindSequenceLastValue(const std::string& sequenceName) const;
    // Records the last value drawn from a sequence; names are cut to 255
    // characters as the sequence definitions store them.
    void SetSequenceLastValue(const std::string& sequenceName, int64_t value);
    int32_t GetNamedObjectCount() const noexcept {
        return static_cast<int32_t>(namedObjects_.size());
    }

    std::string DatabaseName; // "MEMORY" and "TEMP" name the built-in databases
    std::string DatabaseFileName;
    int32_t SessionID = -1; // handed out by the database on connecting
    TQLMSessionOptions Options;
    int32_t LockRetryCount = 10;
    int32_t LockDelay = 500; // ms
    TQLMCryptoInfo CryptoInfo;

private:
    std::vector<std::unique_ptr<TQLMSessionNamedObject>> namedObjects_;
    std::vector<TQLMTransactionHold*> holds_;
};
