#pragma once

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMDatabase.h"

#include <exception>
#include <utility>

// Runs `work` in a transaction of `database`, committed durably when it ends
// well: what it writes is in whole or not at all. A work that raises has the
// transaction rolled back, and its own error goes on: a rollback that fails
// as well (the medium that failed the work fails it too) does not replace it.
// A commit that fails ends the transaction itself, rolled back by the engine
// (its error goes on), or, where only the medium's confirmation of its
// durability failed (TQLMDataSet::CommitNotConfirmed), standing: the work's
// result is returned and that error handed to `unconfirmed`, for the caller
// to finish what the work began and then say that it stands unconfirmed.
template <typename TWork>
auto InTransaction(TQLMDatabase& database, TWork work, std::exception_ptr& unconfirmed) {
    database.StartTransaction();
    auto result = [&] {
        try {
            return work();
        } catch (...) {
            try {
                database.Rollback();
            } catch (const std::exception&) {
                // The failure that ended the work is the one to tell.
            }
            throw;
        }
    }();
    try {
        database.Commit(true);
    } catch (const std::exception& e) {
        if (!TQLMDataSet::CommitNotConfirmed(e))
            throw;
        unconfirmed = std::current_exception();
    }
    return result;
}

// The same, raising the error of a commit that stands unconfirmed: the
// caller says that the work stands (TQLMDataSet::CommitNotConfirmed tells
// it), never that it was undone.
template <typename TWork>
auto InTransaction(TQLMDatabase& database, TWork work) {
    std::exception_ptr unconfirmed;
    auto result = InTransaction(database, std::move(work), unconfirmed);
    if (unconfirmed)
        std::rethrow_exception(unconfirmed);
    return result;
}
