#pragma once

#include "dbengine/access/QLMTableProgress.h"

#include <string>

class TDataSet;
class TQLMDataSet;

// Appends every record of `source` (any dataset, in its current order) to
// `destination`, field by field by name. Used by table import, restructure
// and repair and by INSERT ... SELECT.
//
// Raises nothing of its own: `log` is cleared first and afterwards holds the
// problems met (empty: none). A value that cannot be copied leaves its field
// null and the record is still written; a record that cannot be posted is
// dropped and the copy goes on.
//
// Progress (0, every whole percent, 100) is reported through DoProgress of
// the source when `progressOnSource` and the source is an engine dataset,
// else of the destination; an abort ends the copy with "Operation aborted".
// For import, restructure and repair the destination's autoincrement
// columns continue after the highest value copied (the lowest for a
// descending sequence). The source ends on the record it started on.
void CopyDataSetRecords(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                        TQLMTableOperation operation, std::string& log);
