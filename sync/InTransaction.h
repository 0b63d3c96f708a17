#pragma once

#include "dbengine/access/TQLMDatabase.h"

#include <exception>

// Runs `work` in a transaction of `database`, committed durably when it ends
// well: what it writes is in whole or not at all. A work that raises has the
// transaction rolled back, and its own error goes on: a rollback that fails
// as well (the medium that failed the work fails it too) does not replace it.
template <typename TWork>
auto InTransaction(TQLMDatabase& database, TWork work) {
    database.StartTransaction();
    try {
        auto result = work();
        database.Commit(true);
        return result;
    } catch (...) {
        try {
            database.Rollback();
        } catch (const std::exception&) {
            // The failure that ended the work is the one to tell.
        }
        throw;
    }
}
