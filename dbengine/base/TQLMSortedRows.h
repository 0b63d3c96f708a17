#pragma once

#include "dbengine/base/TQLMSortRequest.h"

class TQLMCursor;
class TQLMIndexDef;

// A table that can take its rows through a sort on the keys of an index
// about to be built over them: the rows appended go into the sort, not into
// storage, and are stored once all have come, in key order; the index is
// then built over rows that are in its order already. Equal keys are stored
// in the order their rows came, and the index orders them as a build over
// the rows as they came would.
class TQLMSortedRows {
public:
    // From now on the rows appended (TQLMPlainRowAppender, or the cursor's
    // insert) go into a sort on the keys of `index` (of the table's own
    // fields). False, with nothing begun, where the table takes no rows so
    // (it holds rows or indexes already).
    virtual bool BeginSortedRows(TQLMCursor& cursor, const TQLMIndexDef& index,
                                 const TQLMSortRequest& request) = 0;
    // The rows taken (the first request.KeepRows of them in key order) are
    // stored in key order; the next index built over them with the keys of
    // `index` takes them in that order.
    virtual void EndSortedRows(TQLMCursor& cursor) = 0;
    // The sort's rows go, unstored.
    virtual void DropSortedRows() noexcept = 0;

protected:
    ~TQLMSortedRows() = default;
};
