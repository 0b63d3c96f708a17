#pragma once

#include "dbengine/sql/TQLMDDLAlterTable.h"

// RENAME [TABLE] [MEMORY] old TO new: ALTER TABLE old RENAME TO new.
class TQLMDDLRenameTable : public TQLMDDLAlterTable {
public:
    using TQLMDDLAlterTable::TQLMDDLAlterTable;

    void Parse() override;
};
