/*
 * Keeps one open table for a prepared statement between runs: Open reuses it when Fits finds the
 * same query, names and mode, else closes it and opens another. EndRun keeps the table listed as a
 * hold on its session while that session is in a transaction, or closes it. Unlist drops the
 * listing whenever the table goes or the session changes.
 */
#include "dbengine/sql/TQLMTransactionTable.h"

#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/TQLMBaseSession.h"

TQLMTransactionTable::~TQLMTransactionTable() {
    Discard();
}

bool TQLMTransactionTable::Fits(const TQLMQuery* query, const std::string& name,
                                bool inMemory) const {
    // Stands for the names when there is no query, so the comparison builds no string.
    static const std::string kNone;
    return table_ && table_->Active() && names_.table == name && names_.inMemory == inMemory &&
           names_.query == query &&
           names_.database == (query != nullptr ? query->DatabaseName() : kNone) &&
           names_.session == (query != nullptr ? query->SessionName() : kNone);
}

TQLMTable& TQLMTransactionTable::Open(TQLMQuery* query, const std::string& name, bool inMemory) {
    // The kept table is asked about without copying any name: a prepared
    // statement asks once a row.
    if (Fits(query, name, inMemory))
        return *table_;
    TNames names{{}, {}, name, inMemory, query};
    if (query != nullptr) {
        names.database = query->DatabaseName();
        names.session = query->SessionName();
    }
    Discard();
    auto table = std::make_unique<TQLMTable>(nullptr);
    if (query != nullptr) {
        table->SetDatabaseName(names.database);
        table->SetSessionName(names.session);
        table->EventSender = query;
    }
    table->SetInMemory(inMemory);
    table->SetTableName(name);
    table->Open();
    // The table is kept only once Open returned, so a failing open leaves no table and the next
    // run opens again.
    table_ = std::move(table);
    names_ = std::move(names);
    return *table_;
}

void TQLMTransactionTable::EndRun(bool keep) {
    TQLMBaseDatabase* database = keep && table_ ? table_->Database() : nullptr;
    TQLMBaseSession* session = database != nullptr ? database->Handle() : nullptr;
    if (session != nullptr && session->InTransaction()) {
        // The hold is moved only when the session changed, so each session lists it once.
        if (session != session_) {
            Unlist();
            session->AddTransactionHold(*this);
            session_ = session;
        }
        return;
    }
    Unlist();
    // The table is moved out before Close, so a Close that throws still leaves no table behind.
    std::unique_ptr<TQLMTable> table = std::move(table_);
    if (table)
        table->Close();
}

void TQLMTransactionTable::Discard() noexcept {
    Unlist();
    std::unique_ptr<TQLMTable> table = std::move(table_);
    if (!table)
        return;
    // Close errors are swallowed because the destructor and the session's hold release both call
    // this.
    try {
        table->Close();
    } catch (...) {
        // The table goes regardless; what failed is not the caller's error.
    }
}

void TQLMTransactionTable::Unlist() noexcept {
    if (session_ != nullptr)
        session_->RemoveTransactionHold(*this);
    session_ = nullptr;
}
