#pragma once

#include "dbengine/access/QLMTableProgress.h"

#include <exception>
#include <string>
#include <vector>

class TDataSet;
class TQLMCopyBatches;
class TQLMDataSet;

// Appends every record of `source` (any dataset, in its current order) to
// `destination`, field by field by name. Used by table import, restructure
// and repair and by INSERT ... SELECT.
//
// Raises nothing of its own: `log` is cleared first and afterwards holds the
// problems met (empty: none). A value that cannot be copied leaves its field
// null and the record is still written; a record that cannot be posted is
// dropped and the copy goes on, unless the storage failed it (an I/O error,
// a full disk, a file refused after a failed commit: IsStorageFailure),
// which ends the copy with that record's line. The records copied before
// stay.
//
// Progress (0, every whole percent, 100) is reported through DoProgress of
// the source when `progressOnSource` and the source is an engine dataset,
// else of the destination; an abort ends the copy with "Operation aborted".
// For import, restructure and repair the destination's autoincrement
// columns continue after the highest value copied (the lowest for a
// descending sequence). The source ends on the record it started on.
//
// Otherwise, where nobody could see the difference, the records are read
// as the source's cursor reads them and posted from bytes built as the
// fields would build them (TQLMStoredRowCopy), with the same checks, log
// and progress; the destination then stays on the row it stood on.
void CopyDataSetRecords(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                        TQLMTableOperation operation, std::string& log);

// The same with the destination field for each source field given by
// `targets` (the index among the destination's field definitions; -1, or no
// entry, leaves the source field out). With active `batches` the records
// posted are committed in its batches (see TQLMCopyBatches): a record whose
// write failed part way ends the copy as a storage failure does, its batch
// dropped, and so does a batch's commit that fails, which adds nothing to
// the log (`batches` tells of it).
void CopyDataSetRecords(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                        TQLMTableOperation operation, std::vector<int> targets, std::string& log,
                        TQLMCopyBatches* batches = nullptr);

// The same, with `storageFailure` set to the error of the storage that ended
// the copy (null when none did): a caller can tell a destination that could
// not take the records from records that could not be had.
void CopyDataSetRecords(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                        TQLMTableOperation operation, std::string& log,
                        std::exception_ptr& storageFailure);

// For each field of `source`, the index of the destination's field
// definition of the same name (-1 when none).
std::vector<int> FieldsOfSameName(const TDataSet& source, const TQLMDataSet& destination);
