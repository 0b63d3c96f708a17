/*
 * Names the database TEMP; each created table is a new temporary table registered through
 * AddTableData, whose result is returned.
 */
#include "dbengine/storage/TQLMTemporaryDatabaseData.h"

#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/TQLMTemporaryTableData.h"

TQLMTemporaryDatabaseData::TQLMTemporaryDatabaseData() : TQLMDatabaseData("TEMP") {}

TQLMTableData* TQLMTemporaryDatabaseData::CreateTableData(TQLMCursor& cursor) {
    return AddTableData(std::make_unique<TQLMTemporaryTableData>(*this, cursor.TableName));
}
