#pragma once

#include "dbengine/storage/TQLMTableLockCounters.h"

#include <string>

// One session's locks on one table (name upper-cased). The locks manager
// hands a session's locks out in this form; a transaction keeps one per
// locked table, which counts the locks granted to it and, given back, says
// how many of each type to release.
struct TQLMTableLockItemForSession {
    std::string TableName;
    TQLMTableLockCounters Counters;
};
