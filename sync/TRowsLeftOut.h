#pragma once

#include "dbengine/access/TQLMRepairOutcome.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

// The rows that a repair of the backup left out of its tables, by backup
// table, with where they lay in the old file (TQLMRepairOutcome), so that a
// take-back from a good copy can tell them among the copy's rows: a copy of
// the backup file made before the damage holds them at the same places.
class TRowsLeftOut {
public:
    // Takes what the repair did with a table; one that kept every row it
    // counted adds nothing.
    void Add(const TQLMTableRepairOutcome& table);
    bool Empty() const noexcept { return tables_.empty(); }
    void Clear() noexcept { tables_.clear(); }
    // Forgets the table (any case): its rows come back as a whole.
    void Forget(const std::string& table);
    // Each table that lost rows, under the name the repair gave, with how
    // many it lost.
    std::map<std::string, int64_t> Counts() const;

    // A walk over the rows of a copy's table in the order a walk without an
    // index meets them, which tells each row that lies where a row the
    // repair left out of the table lay.
    class TWalk {
    public:
        // Whether the row at `place`, the next of the walk, is one of them.
        bool Meets(const TQLMRecordID& place);

    private:
        friend class TRowsLeftOut;
        const TQLMTableRepairOutcome* table_ = nullptr;
        bool inRun_ = false;
        bool runOver_ = false;
    };
    // A walk for the backup table `table` (any case); one that meets no row
    // for a table that lost none.
    TWalk Walk(const std::string& table) const;

private:
    std::map<std::string, TQLMTableRepairOutcome> tables_; // by upper-case name
};

// A place of a row, as an ordered key.
inline std::pair<int32_t, uint16_t> PlaceKey(const TQLMRecordID& place) {
    return {place.PageNo, place.PageItemNo};
}
