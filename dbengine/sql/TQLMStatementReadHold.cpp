/*
 * Finds the database data behind a query's local session and holds its file shared for as long as
 * the statement object lives.
 */
#include "dbengine/sql/TQLMStatementReadHold.h"

#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/access/TQLMQuery.h"

namespace {

// Null when there is no query or database, or when the database's handle is not a local session.
TQLMDatabaseData* DatabaseOf(TQLMQuery* query) {
    TQLMBaseDatabase* database = query != nullptr ? query->Database() : nullptr;
    auto* session =
        database != nullptr ? dynamic_cast<TQLMLocalSession*>(database->Handle()) : nullptr;
    return session != nullptr ? session->DatabaseData() : nullptr;
}

} // namespace

TQLMStatementReadHold::TQLMStatementReadHold(TQLMQuery* query) : hold_(DatabaseOf(query)) {}
