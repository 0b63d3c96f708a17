#pragma once

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <string>

// The errors of a table lock in `mode` ("S", "RW", "X" ...) that was
// refused or could not be released.
inline EQLMException TableLockFailed(int32_t code, const char* mode, const std::string& tableName) {
    return EQLMException::CreateFmt(
        code, "Error - cannot lock table in '%s' mode, table name = '%s'", {mode, tableName});
}

inline EQLMException TableUnlockFailed(int32_t code, const char* mode,
                                       const std::string& tableName) {
    return EQLMException::CreateFmt(
        code, "Error - cannot unlock table in '%s' mode, table name = '%s'", {mode, tableName});
}

inline constexpr const char* QLMCannotLockRecord = "Error editing record - cannot lock record";
inline constexpr const char* QLMCannotUnlockRecord =
    "Error editing or deleting record - cannot unlock record";

// The error of a record lock (`what`: one of the texts above) refused or
// not released.
inline EQLMException RecordLockFailed(int32_t code, const char* what, const std::string& tableName,
                                      const TQLMRecordID& id) {
    return EQLMException::CreateFmt(
        code, std::string(what) + " in '%s' mode. TableName = '%s', PageNo = %d, PageItemNo = %d",
        {"U", tableName, id.PageNo, id.PageItemNo});
}
