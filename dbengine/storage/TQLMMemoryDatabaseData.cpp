#include "dbengine/storage/TQLMMemoryDatabaseData.h"

#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMMemoryTableData.h"

TQLMMemoryDatabaseData::TQLMMemoryDatabaseData() : TQLMDatabaseData("MEMORY") {}

// A table that refuses (a cursor is still attached) is freed with the list
// all the same.
TQLMMemoryDatabaseData::~TQLMMemoryDatabaseData() {
    for (TQLMTableData* table : TableDataList()) {
        try {
            table->DeleteTable(nullptr, true, false);
        } catch (...) {
        }
    }
}

void TQLMMemoryDatabaseData::ConnectSession(TQLMDatabaseSession& session) {
    session.SessionID = 0;
    TQLMDatabaseData::ConnectSession(session);
}

TQLMTableData* TQLMMemoryDatabaseData::CreateTableData(TQLMCursor& cursor) {
    return AddTableData(
        std::make_unique<TQLMMemoryTableData>(*this, cursor.TableName, cursor.MemoryTableAllocBy));
}
