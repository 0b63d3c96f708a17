// GROUP BY over its input read through a sort index over the grouped
// columns: a group ends where a key value changes, and the input steps back
// one row so that the group's row is read from its last row.
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMAOGroupBy.h"

// The input sorted on the group columns, equal keys in the order they came.
void TQLMAOGroupBy::OrderInputByGroups() {
    left_->SetOrderBy(groupOrder_, "", "", "", true);
}

void TQLMAOGroupBy::StoreKey() {
    for (int32_t i = 0; i < groupColumns_.Count(); ++i) {
        const TQLMFieldLink& link = columns_[groupColumns_[i]];
        left_->GetColumnValue(*previousKey_[i], link.SourceColumn, true);
    }
}

bool TQLMAOGroupBy::KeyChanged() {
    TQLMVariant value;
    bool changed = false;
    for (int32_t i = 0; i < groupColumns_.Count(); ++i) {
        const TQLMFieldLink& link = columns_[groupColumns_[i]];
        left_->GetColumnValue(value, link.SourceColumn, true);
        TQLMVariant& previous = *previousKey_[i];
        if (value.Compare(previous, false, false, false) != crEqual)
            changed = true;
        previous.Assign(value, true);
    }
    return changed;
}

void TQLMAOGroupBy::ReadGroup() {
    ResetAggregates();
    StoreKey();
    Accumulate();
    left_->Next();
    while (!left_->Eof()) {
        if (KeyChanged()) {
            left_->ResultTable()->Prior();
            return;
        }
        Accumulate();
        left_->Next();
    }
}

void TQLMAOGroupBy::FirstOrdered() {
    left_->First();
    end_ = false;
    aggregatesOnly_ = false;
    if (left_->Eof()) {
        if (hasAggregates_) {
            aggregatesOnly_ = true;
            ResetAggregates();
        } else {
            end_ = true;
        }
        return;
    }
    if (!singleGroup_) {
        ReadGroup();
        return;
    }
    ResetAggregates();
    for (; !left_->Eof(); left_->Next())
        Accumulate();
}

void TQLMAOGroupBy::NextOrdered() {
    left_->Next();
    end_ = left_->Eof();
    if (!end_)
        ReadGroup();
}
