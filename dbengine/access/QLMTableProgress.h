#pragma once

#include "platform/rtl/TObject.h"

#include <functional>

// The long operations of a table component that report their progress.
enum TQLMTableOperation {
    tbopImport,
    tbopExport,
    tbopCopy,
    tbopRestructure,
    tbopRepair,
    tbopBatchAppend,
    tbopBatchUpdate,
    tbopBatchAppendUpdate,
    tbopBatchCopy,
    tbopBatchDelete,
};

// Progress of a table operation in percent; setting Abort asks the
// operation to stop.
using TQLMTableProgress = std::function<void(TObject* Sender, double PercentDone,
                                             TQLMTableOperation Operation, bool& Abort)>;
