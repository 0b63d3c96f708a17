#pragma once

#include "dbengine/sql/TQLMKeyBound.h"
#include "platform/data/DataTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TQLMTable;

// Finds through an index the rows whose key lies within the bounds of a
// condition, so that a table visits only those, in its own order: an
// ascending index whose first column is a number or a date and has a bound
// is walked from the lower bound (or the start) to past the upper one. A
// table read through an index uses that index only; for one read in storage
// order the rows' bookmarks are put in storage order. The rows of the range
// are candidates only; the whole condition still decides.
class TQLMIndexRangeReader {
public:
    // nullopt when no index serves the bounds, or when the range holds more
    // than a quarter of the table (reading all of it in storage order is
    // then as cheap).
    static std::optional<std::vector<TBookmark>> Read(TQLMTable& table,
                                                      const std::vector<TQLMKeyBound>& bounds);
    using TDecided = std::function<void(const std::vector<TQLMExprNode*>&)>;
    // A row of the table as the bytes its cursor read; false when the row
    // is to be visited on the table instead.
    using TRowVisit = std::function<bool(const uint8_t* row)>;

    // For a table read through the index that serves the bounds: moves the
    // table to each row of the range in turn, in the index's order, which is
    // the order of a full read, and calls visit there. Bounds that are not
    // numbers leave it to Read. False, having visited nothing, when it does
    // not apply or the range's start cannot be found.
    //
    // A range with a lower bound visits exactly the rows that every bound on
    // its column accepts (nulls, which come first, stay out): before the
    // first visit `decided` gets those bounds' comparisons, which the caller
    // then need not test again.
    //
    // With `visitRow`, the rows are offered to it instead, as the table's
    // cursor reads them, while the table stays where the walk started;
    // from the first row it refuses on, each is visited on the table. When
    // it takes every row, the table is left where the walk started, at the
    // lower bound (its cursor elsewhere, which the table's next move sets
    // right).
    static bool VisitInTableOrder(TQLMTable& table, const std::vector<TQLMKeyBound>& bounds,
                                  const std::function<void()>& visit, const TDecided& decided = {},
                                  const TRowVisit& visitRow = {});
    // Every row of the table from its first, in its order: offered to
    // `visitRow` as its cursor reads them, as VisitInTableOrder does, and
    // from the first row it refuses on (or where the table's moves are
    // watched or filtered by the table) visited on the table.
    static void VisitAll(TQLMTable& table, const std::function<void()>& visit,
                         const TRowVisit& visitRow);
};
