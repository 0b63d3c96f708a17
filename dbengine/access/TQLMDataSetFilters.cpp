// TQLMDataSet: filters, record filters, FindFirst/FindNext and Locate.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMVariant.h"

#include <algorithm>

namespace {

constexpr const char* kNilPointer = "Nil pointer occured";

} // namespace

void TQLMDataSet::ApplyCursorFilter() {
    if (cursor_ == nullptr)
        throw EQLMException(10269, kNilPointer);
    // With a filter text the cursor filters case-insensitively when foCaseInsensitive is set, and
    // compares partially unless foNoPartialCompare is set; an empty text clears the cursor's
    // filter instead.
    if (!Filter().empty())
        cursor_->SetFilter(Filter(), (FilterOptions() & foCaseInsensitive) != 0,
                           (FilterOptions() & foNoPartialCompare) == 0);
    else
        cursor_->ClearFilter();
    // The callback is installed only while an OnFilterRecord handler exists; the lambda holds this
    // dataset, so the cursor calls back into it for each row it tests.
    if (OnFilterRecord())
        cursor_->RecordFilter = [this](const void* recordBuffer, TQLMDataSet*) {
            return FilterRecordCallback(recordBuffer);
        };
    else
        cursor_->RecordFilter = nullptr;
}

// The record-filter callback stays: it passes every row while the dataset
// is not filtered.
void TQLMDataSet::ClearCursorFilter() {
    if (cursor_ == nullptr)
        throw EQLMException(10270, kNilPointer);
    cursor_->ClearFilter();
}

void TQLMDataSet::InternalFilterChanged() {
    if (cursor_ == nullptr)
        throw EQLMException(10267, kNilPointer);
    if (Filtered())
        ApplyCursorFilter();
    else
        ClearCursorFilter();
}

bool TQLMDataSet::FilterRecordCallback(const void* recordBuffer) {
    // An unfiltered dataset, or one with no handler, accepts every row.
    if (!Filtered() || !OnFilterRecord())
        return true;
    TRecordBuffer candidate;
    // The candidate is a copy of the cursor's raw row of RecordBufferSize bytes, so the handler
    // never touches the cursor's own buffer.
    candidate.Native.assign(static_cast<const char*>(recordBuffer),
                            static_cast<size_t>(cursor_->RecordBufferSize));
    // The bookmark is the record ID at RecordIDOffset plus the one byte after it.
    candidate.Bookmark = candidate.Native.substr(static_cast<size_t>(cursor_->RecordIDOffset),
                                                 sizeof(TQLMRecordID) + 1);
    // FillValues leaves the values deferred, so only the fields the handler actually reads are
    // converted from the bytes.
    FillValues(candidate);
    bool accept = true;
    // The temporary dsFilter state points the fields at the candidate while the handler runs, and
    // is restored on both paths.
    const TDataSetState previous = SetTempState(dsFilter, candidate);
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        // One failing row must not stop the scan.
        RestoreState(previous);
        // The row is then accepted or refused as the handler left accept, which is true unless it
        // set it before throwing.
        InternalHandleException();
        return accept;
    }
    RestoreState(previous);
    return accept;
}

bool TQLMDataSet::InternalFindRecord(bool restart, bool forward, TRecordBuffer& found) {
    if (cursor_ == nullptr)
        throw EQLMException(10268, kNilPointer);
    // FindFirst/FindNext on an unfiltered dataset apply the filter just for this read, and remove
    // it again whether the read succeeds or throws.
    const bool temporaryFilter = !Filtered();
    if (temporaryFilter)
        ApplyCursorFilter();
    bool hit = false;
    try {
        if (restart) {
            if (forward)
                cursor_->SetToBegin();
            else
                cursor_->SetToEnd();
        }
        hit = ReadCursorRecord(found, forward ? grmNext : grmPrior, true) == grOK;
    } catch (...) {
        if (temporaryFilter)
            ClearCursorFilter();
        throw;
    }
    if (temporaryFilter)
        ClearCursorFilter();
    return hit;
}

bool TQLMDataSet::InternalLocate(const std::vector<int>& fields,
                                 const std::vector<TVariant>& values, TLocateOptions options,
                                 TRecordBuffer& found) {
    if (cursor_ == nullptr)
        throw EQLMException(10271, kNilPointer);
    std::vector<std::string> names;
    std::vector<std::unique_ptr<TQLMVariant>> keys;
    std::vector<const TQLMVariant*> keyValues;
    for (size_t i = 0; i < fields.size(); ++i) {
        names.push_back(Fields(fields[i]).FieldName());
        keys.push_back(std::make_unique<TQLMVariant>());
        // A field with no matching value gets a null key.
        ToEngineValue(i < values.size() ? values[i] : TVariant(), fields[i], *keys.back());
        keyValues.push_back(keys.back().get());
    }
    // Zeroing cursorRow_ first means a miss hands back an all-zero row in found.Native.
    std::fill(cursorRow_.begin(), cursorRow_.end(), '\0');
    ParkCursor();
    posted_ = false;
    const bool hit = cursor_->Locate(names, keyValues, (options & loCaseInsensitive) != 0,
                                     (options & loPartialKey) != 0);
    found.Native = cursorRow_;
    if (!hit)
        return false;
    TakeCursorRow(found);
    return true;
}
