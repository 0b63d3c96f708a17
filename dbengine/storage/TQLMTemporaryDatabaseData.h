#pragma once

#include "dbengine/storage/TQLMDatabaseData.h"

// The process-wide database "TEMP": append-only temporary tables for
// intermediate results (TQLMTemporaryTableData), shared by every session of
// the process. Sessions keep their IDs; table locks are always granted.
class TQLMTemporaryDatabaseData : public TQLMDatabaseData {
public:
    TQLMTemporaryDatabaseData();

    // A new temporary table named after the cursor's table.
    TQLMTableData* CreateTableData(TQLMCursor& cursor) override;
};
