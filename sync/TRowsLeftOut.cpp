#include "sync/TRowsLeftOut.h"

#include "platform/rtl/StrUtils.h"

#include <algorithm>

namespace {

bool Before(const TQLMRecordID& a, const TQLMRecordID& b) {
    return PlaceKey(a) < PlaceKey(b);
}

} // namespace

void TRowsLeftOut::Add(const TQLMTableRepairOutcome& table) {
    if (!table.Kept || table.RowsKept >= table.RowCount)
        return;
    TQLMTableRepairOutcome& kept = tables_[UpperCase(table.TableName)];
    kept = table;
    // Sorted, for a search on every row a walk meets.
    std::sort(kept.RowsLeftOut.begin(), kept.RowsLeftOut.end(), Before);
}

void TRowsLeftOut::Forget(const std::string& table) {
    tables_.erase(UpperCase(table));
}

std::map<std::string, int64_t> TRowsLeftOut::Counts() const {
    std::map<std::string, int64_t> counts;
    for (const auto& [name, table] : tables_)
        counts[table.TableName] = table.RowCount - table.RowsKept;
    return counts;
}

TRowsLeftOut::TWalk TRowsLeftOut::Walk(const std::string& table) const {
    TWalk walk;
    const auto found = tables_.find(UpperCase(table));
    if (found == tables_.end())
        return walk;
    walk.table_ = &found->second;
    // A run from the table's first row starts before the walk's first row.
    walk.inRun_ = walk.table_->RowsNotRead && !walk.table_->RowsNotRead->After;
    return walk;
}

bool TRowsLeftOut::TWalk::Meets(const TQLMRecordID& place) {
    if (table_ == nullptr)
        return false;
    const auto& leftOut = table_->RowsLeftOut;
    if (std::binary_search(leftOut.begin(), leftOut.end(), place, Before))
        return true;
    if (!table_->RowsNotRead || runOver_)
        return false;
    const TQLMRowsNotRead& run = *table_->RowsNotRead;
    if (run.Before && place == *run.Before) {
        runOver_ = true;
        return false;
    }
    if (inRun_)
        return true;
    // The run begins after the row it names as the last one read.
    inRun_ = run.After && place == *run.After;
    return false;
}
