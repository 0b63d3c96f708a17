#pragma once

#include "dbengine/base/TQLMTransactionHold.h"

#include <memory>
#include <string>

class TQLMBaseSession;
class TQLMQuery;
class TQLMTable;

// The table a prepared statement writes to, opened for a run and closed
// after it, except while the table's session is inside a transaction: then
// it stays open for the statement's next run and is closed before the
// transaction ends (the session releases it as a hold), when the statement
// goes, or when a run asks for another table, database or session.
class TQLMTransactionTable : public TQLMTransactionHold {
public:
    TQLMTransactionTable() = default;
    TQLMTransactionTable(const TQLMTransactionTable&) = delete;
    TQLMTransactionTable& operator=(const TQLMTransactionTable&) = delete;
    ~TQLMTransactionTable();

    // The table `name` open on the query's database and session, with the
    // query as the sender of the record events: the kept one when it is
    // still open for the same names, else a new one.
    TQLMTable& Open(TQLMQuery* query, const std::string& name, bool inMemory);
    // After a successful run: keeps the table when `keep` is set and its
    // session is inside a transaction, else closes it (a failure to close is
    // raised).
    void EndRun(bool keep);
    // Closes the table without raising (after a failed run).
    void Discard() noexcept;

    void ReleaseTransactionHold() noexcept override { Discard(); }

private:
    struct TNames {
        std::string database;
        std::string session;
        std::string table;
        bool inMemory = false;
        TQLMQuery* query = nullptr;
    };

    bool Fits(const TQLMQuery* query, const std::string& name, bool inMemory) const;
    void Unlist() noexcept;

    std::unique_ptr<TQLMTable> table_;
    TNames names_;
    TQLMBaseSession* session_ = nullptr; // where the hold is listed
};
