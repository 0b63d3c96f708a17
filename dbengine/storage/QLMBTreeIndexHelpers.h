/*
 * Aliases and a guard shared by the B-tree index code: TableOf yields an index manager's table,
 * raising 20084 when the manager or its table is missing.
 */
#pragma once

// Helpers that the B-tree index's source files share.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMIndexedTable.h"

using TCondition = TQLMScanSearchCondition;
using TAllColumns = TQLMBTreeKeyRef::TCompareColumns;

inline TQLMIndexedTable& TableOf(TQLMBaseIndexManager* manager) {
    if (!manager || !manager->Table())
        throw EQLMException(20084, "Nil pointer occured");
    return *manager->Table();
}
