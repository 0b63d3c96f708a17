// TDataSet: indexes, key search, ranges, Locate and blob streams.

#include "platform/data/EDatabaseError.h"
#include "platform/data/TBlobStream.h"
#include "platform/data/TDataSet.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TScopeGuard.h"

// Blob streams are made only while open, and only for this dataset's own fields.
std::unique_ptr<TBlobStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
    CheckActive();
    if (field.DataSet() != this) {
        Error("Field '" + field.FieldName() + "' belongs to another dataset");
    }
    return std::make_unique<TBlobStream>(field, mode);
}

// ---------------------------------------------------------------- indexes

void TDataSet::InternalSwitchIndex(const TIndexDef* index) {
    // Without indexes, only the natural order (null) is accepted.
    if (index != nullptr) {
        Error("This dataset has no indexes");
    }
}

bool TDataSet::InternalGotoKey(const std::vector<TVariant>&, bool) {
    Error("This dataset has no indexes");
}

void TDataSet::InternalSetRange(const std::vector<TVariant>*, const std::vector<TVariant>*) {
    Error("This dataset has no indexes");
}

void TDataSet::InternalCancelRange() {}

// The order of precedence is IndexName, then IndexFieldNames, then the primary index (none means
// the natural order). Field names try GetIndexForFields with false, then with true. indexFields_
// maps each index field to its place in Fields; FieldByName raises when the index names an unknown
// field.
void TDataSet::ResolveIndex() {
    currentIndex_ = nullptr;
    indexFields_.clear();
    if (!indexName_.empty()) {
        currentIndex_ = indexDefs_.Find(indexName_);
        if (currentIndex_ == nullptr) {
            Error("Index '" + indexName_ + "' not found");
        }
    } else if (!indexFieldNames_.empty()) {
        currentIndex_ = indexDefs_.GetIndexForFields(indexFieldNames_, false);
        if (currentIndex_ == nullptr) {
            currentIndex_ = indexDefs_.GetIndexForFields(indexFieldNames_, true);
        }
        if (currentIndex_ == nullptr) {
            Error("No index for fields '" + indexFieldNames_ + "'");
        }
    } else {
        currentIndex_ = indexDefs_.FindPrimary();
    }
    if (currentIndex_ != nullptr) {
        for (const std::string& name : SplitFieldNames(currentIndex_->Fields)) {
            indexFields_.push_back(FieldByName(name).Index());
        }
    }
}

// IndexName and IndexFieldNames exclude each other: setting one clears the other. While open, a
// failed resolve or switch restores the old names and re-resolves them before rethrowing.
void TDataSet::SetIndexName(const std::string& name) {
    if (state_ == dsInactive) {
        indexName_ = name;
        indexFieldNames_.clear();
        return;
    }
    CheckBrowseMode();
    std::string oldName = indexName_;
    std::string oldFields = indexFieldNames_;
    indexName_ = name;
    indexFieldNames_.clear();
    try {
        ResolveIndex();
        // A range is bounded by the old index's key, so it is dropped with the switch.
        rangeActive_ = false;
        InternalSwitchIndex(currentIndex_);
    } catch (...) {
        indexName_ = oldName;
        indexFieldNames_ = oldFields;
        ResolveIndex();
        throw;
    }
    StayOnCurrentRow(); // the current row stays current in the new order
}

void TDataSet::SetIndexFieldNames(const std::string& names) {
    if (state_ == dsInactive) {
        indexFieldNames_ = names;
        indexName_.clear();
        return;
    }
    std::string oldName = indexName_;
    indexName_.clear();
    // Unlike SetIndexName, the browse check runs inside the try, so a failed post also gets the
    // cleared index name back.
    try {
        CheckBrowseMode();
        indexFieldNames_ = names;
        ResolveIndex();
        rangeActive_ = false;
        InternalSwitchIndex(currentIndex_);
    } catch (...) {
        indexName_ = oldName;
        indexFieldNames_.clear();
        ResolveIndex();
        throw;
    }
    StayOnCurrentRow();
}

TField& TDataSet::IndexFields(int index) const {
    if (index < 0 || index >= IndexFieldCount()) {
        Error("Index field out of range (" + std::to_string(index) + ")");
    }
    return Fields(indexFields_[index]);
}

// ---------------------------------------------------------------- keys

void TDataSet::SetKeyFieldCount(int count) {
    // A negative count is clamped to 0, which means every field of the index.
    keyFieldCount_ = count < 0 ? 0 : count;
}

// The buffers are slotted in KeyKind order: 0 search, 1 range start, 2 range end. Clearing resets
// the slot; editing keeps its last values. The previous state is saved so that LeaveKeyState can
// return to it.
void TDataSet::EnterKeyState(KeyKind kind, bool clear) {
    CheckBrowseMode();
    if (indexFields_.empty()) {
        Error("No index is in use");
    }
    int slot = static_cast<int>(kind);
    if (clear) {
        keyBuffers_[slot].Reset(FieldCount());
        keyCounts_[slot] = 0;
    }
    stateBeforeKey_ = state_;
    keyKind_ = kind;
    state_ = dsSetKey;
}

void TDataSet::SetKey() {
    EnterKeyState(KeyKind::Search, true);
}

void TDataSet::EditKey() {
    EnterKeyState(KeyKind::Search, false);
}

// Takes the first count index fields' values, clamped to the index: a count of 5 on a two-field
// index gives 2 values.
std::vector<TVariant> TDataSet::KeyValues(const TRecordBuffer& buffer, int count) const {
    std::vector<TVariant> key;
    int limit = std::min(count, IndexFieldCount());
    for (int i = 0; i < limit; ++i) {
        key.push_back(buffer.Values[indexFields_[i]]);
    }
    return key;
}

void TDataSet::LeaveKeyState() {
    CheckActive();
    if (state_ == dsSetKey) {
        // Returns to the saved state before CheckBrowseMode, which would otherwise meet dsSetKey.
        state_ = stateBeforeKey_;
    }
    CheckBrowseMode();
    if (indexFields_.empty()) {
        Error("No index is in use");
    }
}

std::vector<TVariant> TDataSet::SearchKey() const {
    // KeyFieldCount wins, then the number of fields set. For example, with KeyFieldCount 0 and two
    // fields set, the key has 2 values; with none set, it is the whole index.
    int count = keyFieldCount_ > 0 ? keyFieldCount_ : keyCounts_[0];
    if (count == 0) {
        count = IndexFieldCount();
    }
    return KeyValues(keyBuffers_[0], count);
}

int TDataSet::FillKey(KeyKind kind, const std::vector<TVariant>& values) {
    EnterKeyState(kind, true);
    // Values beyond the index are ignored: four values for a three-field index set three.
    int n = std::min(static_cast<int>(values.size()), IndexFieldCount());
    try {
        for (int i = 0; i < n; ++i) {
            IndexFields(i).SetValue(values[i]);
        }
    } catch (...) {
        // A refused value leaves key editing before rethrowing, so the dataset is not stuck in
        // dsSetKey.
        state_ = stateBeforeKey_;
        throw;
    }
    keyCounts_[static_cast<int>(kind)] = n;
    return n;
}

void TDataSet::WithKeyFieldCount(int count, const std::function<void()>& work) {
    const int saved = keyFieldCount_;
    keyFieldCount_ = count;
    // The guard restores the count even when work throws.
    const TScopeGuard restore([this, saved] { keyFieldCount_ = saved; });
    work();
}

// The visible row changes only on an exact hit; otherwise the cursor goes back to it. BeforeScroll
// fires in both cases.
bool TDataSet::GotoKey() {
    LeaveKeyState();
    std::vector<TVariant> key = SearchKey();
    DoBeforeScroll();
    bool found = InternalGotoKey(key, false);
    if (found) {
        TRecordBuffer buffer;
        SetCurrentFrom(GetRecord(buffer, gmCurrent), buffer);
        DoAfterScroll();
    } else {
        PositionCursorOnCurrent();
    }
    return found;
}

void TDataSet::GotoNearest() {
    LeaveKeyState();
    std::vector<TVariant> key = SearchKey();
    DoBeforeScroll();
    InternalGotoKey(key, true);
    TRecordBuffer buffer;
    // Reads where InternalGotoKey left the cursor: on the first row at or after the key.
    TGetResult result = GetRecord(buffer, gmCurrent);
    if (result == grOK) {
        SetCurrentFrom(result, buffer);
    } else {
        // Nothing at or after the key: stand on the last row, at the end.
        InternalLast();
        SetCurrentFrom(GetRecord(buffer, gmPrior), buffer);
        // Set after SetCurrentFrom so that Eof holds whatever that call decides.
        eof_ = true;
    }
    DoAfterScroll();
}

bool TDataSet::FindKey(const std::vector<TVariant>& values) {
    const int n = FillKey(KeyKind::Search, values);
    bool found = false;
    // The count is pinned to the number of values given, so FindKey({"A"}) on a two-field index
    // searches on the first field only, whatever KeyFieldCount was.
    WithKeyFieldCount(n, [&] { found = GotoKey(); });
    return found;
}

void TDataSet::FindNearest(const std::vector<TVariant>& values) {
    const int n = FillKey(KeyKind::Search, values);
    WithKeyFieldCount(n, [&] { GotoNearest(); });
}

// ---------------------------------------------------------------- ranges

void TDataSet::SetRangeStart() {
    EnterKeyState(KeyKind::RangeStart, true);
}

void TDataSet::SetRangeEnd() {
    EnterKeyState(KeyKind::RangeEnd, true);
}

void TDataSet::EditRangeStart() {
    EnterKeyState(KeyKind::RangeStart, false);
}

void TDataSet::EditRangeEnd() {
    EnterKeyState(KeyKind::RangeEnd, false);
}

void TDataSet::ApplyRange() {
    LeaveKeyState();
    // An empty bound becomes a null pointer, an open end. For example, SetRangeStart with no field
    // set and KeyFieldCount 0 gives an empty low bound, so rows are unlimited below.
    auto bound = [this](int slot) {
        int count = keyFieldCount_ > 0 ? keyFieldCount_ : keyCounts_[slot];
        return KeyValues(keyBuffers_[slot], count);
    };
    std::vector<TVariant> low = bound(1);
    std::vector<TVariant> high = bound(2);
    DoBeforeScroll();
    InternalSetRange(low.empty() ? nullptr : &low, high.empty() ? nullptr : &high);
    rangeActive_ = true;
    // The range can exclude the old row, so reading starts over at the first row.
    ReadFirstRow();
    DoAfterScroll();
}

void TDataSet::CancelRange() {
    CheckBrowseMode();
    // Without a range this only does the browse check and fires no scroll events. With one, the
    // dataset stays on the current row if it is still valid.
    if (!rangeActive_) {
        return;
    }
    DoBeforeScroll();
    InternalCancelRange();
    rangeActive_ = false;
    StayOnCurrentRow();
    DoAfterScroll();
}

void TDataSet::SetRange(const std::vector<TVariant>& startValues,
                        const std::vector<TVariant>& endValues) {
    FillKey(KeyKind::RangeStart, startValues);
    // Each FillKey leaves dsSetKey. Going back in between lets the second EnterKeyState save the
    // browse state, not dsSetKey, so ApplyRange returns there.
    state_ = stateBeforeKey_;
    FillKey(KeyKind::RangeEnd, endValues);
    state_ = stateBeforeKey_;
    // Count 0 lets each bound keep its own length: SetRange({1}, {5, 9}) bounds the first field
    // from 1 and the first two up to (5, 9).
    WithKeyFieldCount(0, [&] { ApplyRange(); });
}

// ---------------------------------------------------------------- Locate

bool TDataSet::RowMatches(const TRecordBuffer& row, const std::vector<int>& fields,
                          const std::vector<TVariant>& values, TLocateOptions options) {
    // LoadDeferred writes into the row, hence the cast.
    TRecordBuffer& scratch = const_cast<TRecordBuffer&>(row);
    for (size_t i = 0; i < fields.size(); ++i) {
        LoadDeferred(scratch, fields[i]);
        const TVariant& have = row.Values[fields[i]];
        // Missing values count as null, and a null matches only a null.
        TVariant want = i < values.size() ? values[i] : TVariant();
        if (want.IsNull() || have.IsNull()) {
            if (want.IsNull() != have.IsNull()) {
                return false;
            }
            continue;
        }
        want = Fields(fields[i]).Normalize(want);
        bool textual = have.GetKind() == TVariant::Kind::String;
        // The options apply only to string values. A partial key matches a prefix, so "Smithson"
        // matches "Smi"; other kinds compare after Normalize.
        if (textual && (options & (loCaseInsensitive | loPartialKey))) {
            std::string a = have.AsString();
            std::string b = want.AsString();
            if (options & loCaseInsensitive) {
                a = UpperCase(a);
                b = UpperCase(b);
            }
            if (options & loPartialKey) {
                if (a.compare(0, b.size(), b) != 0) {
                    return false;
                }
            } else if (a != b) {
                return false;
            }
        } else if (TVariant::Compare(have, want) != 0) {
            return false;
        }
    }
    return true;
}

bool TDataSet::FindRow(const std::string& keyFields, const std::vector<TVariant>& values,
                       TLocateOptions options, TRecordBuffer& found) {
    std::vector<int> fields;
    for (const std::string& name : SplitFieldNames(keyFields)) {
        fields.push_back(FieldByName(name).Index());
    }
    // An unknown name already raised in FieldByName; an empty list is refused here.
    if (fields.empty()) {
        Error("No fields given to search on");
    }
    return InternalLocate(fields, values, options, found);
}

bool TDataSet::InternalLocate(const std::vector<int>& fields, const std::vector<TVariant>& values,
                              TLocateOptions options, TRecordBuffer& found) {
    // The base scans every row from the start in the current order. The cursor is left on the
    // scanned rows, so callers must either take the found row or put the cursor back.
    InternalFirst();
    while (GetRecord(found, gmNext) == grOK) {
        if (RowMatches(found, fields, values, options)) {
            return true;
        }
    }
    return false;
}

bool TDataSet::Locate(const std::string& keyFields, const std::vector<TVariant>& values,
                      TLocateOptions options) {
    CheckBrowseMode();
    TRecordBuffer found;
    bool hit = FindRow(keyFields, values, options, found);
    // The visible row changes only on a hit, and only then do the scroll events fire.
    if (!hit) {
        PositionCursorOnCurrent();
        return false;
    }
    DoBeforeScroll();
    SetCurrentFrom(grOK, found);
    DoAfterScroll();
    return true;
}

std::vector<TVariant> TDataSet::Lookup(const std::string& keyFields,
                                       const std::vector<TVariant>& values,
                                       const std::string& resultFields) {
    CheckBrowseMode();
    TRecordBuffer found;
    // Options 0 make an exact, case-sensitive match.
    bool hit = FindRow(keyFields, values, 0, found);
    std::vector<TVariant> result;
    for (const std::string& name : SplitFieldNames(resultFields)) {
        int index = FieldByName(name).Index();
        if (hit) {
            LoadDeferred(found, index);
            result.push_back(found.Values[index]);
        } else {
            result.emplace_back();
        }
    }
    // The search moved the cursor, so it goes back to the visible row, which never changes here.
    PositionCursorOnCurrent();
    return result;
}
