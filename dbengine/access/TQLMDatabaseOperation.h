#pragma once

#include <functional>

class TObject;

// Long operations on a whole database, as progress events name them.
enum TQLMDatabaseOperation {
    dbopCompact = 0,
    dbopRepair = 1,
    dbopCopy = 2,
    dbopChangeDatabaseSettings = 3,
    dbopBackup = 4,
    dbopRestore = 5
};

// Progress of a database operation in percent; setting Abort stops it.
using TQLMDatabaseProgress = std::function<void(TObject* Sender, double Progress,
                                                TQLMDatabaseOperation Operation, bool& Abort)>;
