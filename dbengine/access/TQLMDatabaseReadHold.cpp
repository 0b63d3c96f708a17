/*
 * Gives the file read hold the storage data of the database's local session, or null when the
 * database has none.
 */
#include "dbengine/access/TQLMDatabaseReadHold.h"

#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMLocalSession.h"

namespace {

// Null for a null database or for a handle that is not a local session.
TQLMDatabaseData* DataOf(TQLMBaseDatabase* database) {
    auto* session =
        database != nullptr ? dynamic_cast<TQLMLocalSession*>(database->Handle()) : nullptr;
    return session != nullptr ? session->DatabaseData() : nullptr;
}

} // namespace

TQLMDatabaseReadHold::TQLMDatabaseReadHold(TQLMBaseDatabase* database) : hold_(DataOf(database)) {}
