// Probes of grouped inner rows. The outer rows' keys are looked up together
// before the rows are read, and the values of the inner rows are kept beside
// their keys: a match of an outer row is read from them, in the order of the
// entries, without going to the inner row's page, which a join over rows in
// no key order would visit at random. Values that do not fit (BLOBs, long
// texts) are read from the inner table, placed on the match when first
// asked for.
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMAOJoin.h"
#include "dbengine/sql/TQLMHashKeyTable.h"
#include "dbengine/sql/TQLMJoinRowCopy.h"

#include <algorithm>

namespace {

// Longer values are read from the inner row, as are the columns past the
// row's width.
constexpr int32_t kMostValueBytes = 64;
constexpr int32_t kMostRowBytes = 256;

} // namespace

// A key that has no key form (krNoKey) is searched by the filter when its
// row is read, as a row whose key is NULL finds nothing.
void TQLMAOJoin::ProbeOuterRows() {
    probes_.clear();
    if (!hash_ || !QLMShortcuts::On(QLMShortcuts::TShortcut::ProbesAhead))
        return;
    const TQLMIntegerArray& outerColumns = outerIsLeft_ ? leftJoinColumns_ : rightJoinColumns_;
    std::string keys;
    std::vector<size_t> ends;
    std::vector<size_t> withoutKey;
    for (outer_->First(); !outer_->Eof(); outer_->Next()) {
        const size_t start = keys.size();
        TQLMHashKeyTable::TKeyResult keyed = TQLMHashKeyTable::krKeyed;
        for (int32_t i = 0; i < outerColumns.Count() && keyed == TQLMHashKeyTable::krKeyed; ++i) {
            const TQLMFieldLink& link = columns_[outerColumns[i]];
            link.SourceAO->GetColumnValue(probeValue_, link.SourceColumn, true);
            keyed = TQLMHashKeyTable::AppendKey(probeValue_, keys);
        }
        if (keyed != TQLMHashKeyTable::krKeyed)
            keys.resize(start);
        if (keyed == TQLMHashKeyTable::krNoKey)
            withoutKey.push_back(ends.size());
        ends.push_back(keys.size());
    }
    outer_->First();
    hash_->FindAll(keys, ends, probes_);
    for (size_t row : withoutKey)
        probes_[row] = {kNoKey, kNoKey};
}

void TQLMAOJoin::PrepareInnerCopy(size_t rows) {
    innerCopy_.reset();
    keptColumns_.assign(columns_.size(), -1);
    keptSources_.clear();
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::HashRowCopies))
        return;
    std::vector<int32_t> widths;
    int32_t rowBytes = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const TQLMFieldLink& link = columns_[c];
        if (link.SourceAO != innerInput_ || link.Hidden || link.Computed)
            continue;
        const auto kept = std::find(keptSources_.begin(), keptSources_.end(), link.SourceColumn);
        if (kept != keptSources_.end()) {
            keptColumns_[c] = static_cast<int32_t>(kept - keptSources_.begin());
            continue;
        }
        const int32_t width = KeptValueWidth(link.SourceColumn);
        if (width < 0 || rowBytes + width > kMostRowBytes)
            continue;
        rowBytes += width;
        keptColumns_[c] = static_cast<int32_t>(keptSources_.size());
        keptSources_.push_back(link.SourceColumn);
        widths.push_back(width);
    }
    // With no column to keep, the copy still leaves the inner table where
    // it is until a column of it is read.
    innerCopy_ = std::make_unique<TQLMJoinRowCopy>(widths);
    innerCopy_->Reserve(rows);
    keptValues_ = std::vector<TQLMVariant>(keptSources_.size());
}

// A stored column of the inner table that is not a BLOB: the inner input
// reads it from the row the table stands on and from nothing else.
int32_t TQLMAOJoin::KeptValueWidth(int32_t inputColumn) const {
    if (inputColumn < 0 || inputColumn >= innerInput_->ColumnCount())
        return -1;
    const TQLMFieldLink& source = innerInput_->Columns()[static_cast<size_t>(inputColumn)];
    const TQLMCursor* cursor = inner_->Handle();
    if (source.SourceDataSet != inner_ || source.Computed || cursor == nullptr ||
        !cursor->FieldDefs || source.SourceColumn < 0 ||
        source.SourceColumn >= cursor->FieldDefs->GetCount())
        return -1;
    const TQLMFieldDef& def = *cursor->FieldDefs->GetFieldDef(source.SourceColumn);
    if (IsBLOBBaseFieldType(def.DataType) || def.FullSize <= 0 || def.FullSize > kMostValueBytes)
        return -1;
    return def.FullSize;
}

bool TQLMAOJoin::CopyInnerRow() {
    innerCopy_->AddRow();
    for (size_t k = 0; k < keptSources_.size(); ++k) {
        innerInput_->GetColumnValue(keptValues_[k], keptSources_[k], true);
        if (!innerCopy_->Put(k, keptValues_[k]))
            return false;
    }
    return true;
}

// Else the inner table stands on the match, for the column's own way.
bool TQLMAOJoin::ReadKeptInnerValue(TQLMVariant& value, int32_t column, bool allowHidden) {
    if (column < 0 || column >= ColumnCount())
        return false;
    const TQLMFieldLink& link = columns_[static_cast<size_t>(column)];
    if (link.SourceAO != innerInput_)
        return false;
    const int32_t kept = innerCopy_ ? keptColumns_[static_cast<size_t>(column)] : -1;
    if (kept >= 0 && ForwardsToSourceAO(link, allowHidden)) {
        innerCopy_->Get(static_cast<size_t>(matchEntry_), static_cast<size_t>(kept), value);
        return true;
    }
    PlaceInnerOnDemand();
    return false;
}
