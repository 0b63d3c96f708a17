#pragma once

#include "dbengine/storage/TQLMDatabaseData.h"

// The process-wide database "MEMORY": tables whose rows live in memory only
// (TQLMMemoryTableData). Every session connected to it has session ID 0, its
// table locks are always granted, and no transaction covers its tables, so
// sessions see each other's changes at once.
class TQLMMemoryDatabaseData : public TQLMDatabaseData {
public:
    TQLMMemoryDatabaseData();
    // Deletes the tables still in the list.
    ~TQLMMemoryDatabaseData() override;

    void ConnectSession(TQLMDatabaseSession& session) override;
    // A new memory table named after the cursor's table, growing by the
    // cursor's allocation step.
    TQLMTableData* CreateTableData(TQLMCursor& cursor) override;
};
