/*
 * Wraps a TQLMDiskDatabaseData for the tests. Connecting registers the session with the database,
 * and transaction_ holds at most one transaction. The expected order is to connect, call
 * StartTransaction, then call Commit or Rollback. Disconnecting rolls back an open transaction
 * first.
 */
#pragma once

#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMTransaction.h"
#include "tests/dbengine/storage/support/TQLMUnusedSession.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A session of the disk table tests: it connects to its database object
// and runs transactions as the local session does; the file queries are
// unused.
class TQLMDiskTestSession : public TQLMUnusedSession<TQLMDatabaseSession> {
public:
    // retryCount and delay become LockRetryCount and LockDelay; the page size of 1024 and the
    // limit of 8 sessions are fixed.
    TQLMDiskTestSession(TQLMDiskDatabaseData& database, int32_t retryCount = 3, int32_t delay = 10,
                        bool exclusive = false)
        : Database(&database) {
        DatabaseName = "test";
        DatabaseFileName = database.FileName();
        LockRetryCount = retryCount;
        LockDelay = delay;
        Exclusive = exclusive;
        Options.PageSize = 1024;
        Options.MaxSessionCount = 8;
    }
    ~TQLMDiskTestSession() override {
        try {
            SetConnected(false);
        } catch (...) {
        }
    }

    bool GetConnected() override { return connected_; }
    void SetConnected(bool connected) override {
        // Repeating the current state does nothing, so the destructor's disconnect is harmless
        // after an explicit one.
        if (connected == connected_)
            return;
        if (connected) {
            Database->ConnectSession(*this);
        } else {
            // An open transaction is rolled back before disconnecting, so none outlives its
            // connection.
            if (transaction_)
                Rollback();
            Database->DisconnectSession(*this);
        }
        // connected_ changes only after the database call returns, so a throw keeps the old state.
        connected_ = connected;
    }
    bool InTransaction() override { return transaction_ != nullptr; }
    void StartTransaction() override {
        // Any transaction already held is replaced.
        transaction_ = std::make_unique<TQLMTransaction>(*this, *Database);
    }
    void Commit(bool flush) override {
        End([&] { transaction_->Commit(flush); });
    }
    void Rollback() override {
        End([&] { transaction_->Rollback(); });
    }
    TQLMTransaction* Transaction() override { return transaction_.get(); }
    void RemoveSessionLocks() override { Database->RemoveSessionLocks(SessionID); }
    void Flush() override { Database->Flush(); }

    void GetTableNames(std::vector<std::string>& names) override { Database->GetTableNames(names); }
    bool TableExists(const std::string& name) override { return Database->TableExists(name); }

    TQLMDiskDatabaseData* Database;

private:
    template <class F>
    void End(F&& finish) {
        // If Commit or Rollback throws, the transaction is destroyed and InTransaction returns
        // false before the exception is rethrown. On success, the pointer is handed to
        // TQLMTransaction::Free.
        try {
            finish();
        } catch (...) {
            transaction_.reset();
            throw;
        }
        TQLMTransaction::Free(transaction_);
    }

    std::unique_ptr<TQLMTransaction> transaction_;
    bool connected_ = false;
};
