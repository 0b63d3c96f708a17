#pragma once

#include "core/RecordCompare.h"
#include "display/TBagRecord.h"
#include "display/TNearBagRecord.h"

#include <vector>

// The orders of the display's and the cockpit's sorted record lists. Each
// returns -1, 0 or 1. Records are plain values that own their text, so the
// lists copy and free them without help. The nav-list orders of the job data
// module are in core/RecordCompare.h.

// Distance ascending, then line id, then point id.
int CompareNearBagRecords(const TNearBagRecord& a, const TNearBagRecord& b);

// Planned latitude, then planned longitude, ascending. A value that is not
// comparable (NaN) sorts as smaller.
int CompareBagRecords(const TBagRecord& a, const TBagRecord& b);

// Inserts `bag` into a list kept in the order above; equal bags keep the order
// in which they came.
void InsertBagSorted(std::vector<TBagRecord>& list, const TBagRecord& bag);
