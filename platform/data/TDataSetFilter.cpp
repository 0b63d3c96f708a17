// TDataSet: filters, FindFirst/FindNext and the temporary field states.

#include "platform/data/EDatabaseError.h"
#include "platform/data/TDataSet.h"

// Pushes the buffer so that the fields read it instead of the current row. Calls may nest,
// innermost last, and each must be paired with RestoreState given the state this returns.
TDataSetState TDataSet::SetTempState(TDataSetState state, TRecordBuffer& buffer) {
    TDataSetState previous = state_;
    tempBuffers_.push_back(&buffer);
    state_ = state;
    return previous;
}

// Drops only the innermost temporary buffer, so nested temporary states unwind when restored in
// reverse order.
void TDataSet::RestoreState(TDataSetState state) {
    if (!tempBuffers_.empty()) {
        tempBuffers_.pop_back();
    }
    state_ = state;
}

// The base refuses only a filter that would take effect: Filtered together with filter text or a
// handler. Filtered with neither passes.
void TDataSet::InternalFilterChanged() {
    if (filtered_ && (!filterText_.empty() || onFilterRecord_)) {
        Error("This dataset cannot filter records");
    }
}

bool TDataSet::InternalFindRecord(bool, bool, TRecordBuffer&) {
    Error("This dataset cannot filter records");
}

// While inactive the flag is only stored. While open the driver hears only of a real change, and
// if it refuses, Filtered goes back before rethrowing. First runs either way.
void TDataSet::SetFiltered(bool filtered) {
    if (!Active()) {
        filtered_ = filtered;
        return;
    }
    CheckBrowseMode();
    if (filtered != filtered_) {
        filtered_ = filtered;
        try {
            InternalFilterChanged();
        } catch (...) {
            filtered_ = !filtered;
            throw;
        }
    }
    First();
}

void TDataSet::SetFilter(const std::string& text) {
    if (Active()) {
        CheckBrowseMode();
    }
    bool changed = text != filterText_;
    filterText_ = text;
    ApplyFilterChange(changed);
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
    if (Active()) {
        CheckBrowseMode();
    }
    bool changed = options != filterOptions_;
    filterOptions_ = options;
    ApplyFilterChange(changed);
}

// A change matters only while the dataset is open and filtered. The driver is told only of a real
// change, but the dataset moves to the first row in both cases.
void TDataSet::ApplyFilterChange(bool changed) {
    if (!Active() || !filtered_) {
        return;
    }
    if (changed) {
        InternalFilterChanged();
    }
    First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active()) {
        onFilterRecord_ = std::move(handler);
        return;
    }
    CheckBrowseMode();
    // Only whether a handler exists changes what the driver must apply. Replacing one handler with
    // another skips InternalFilterChanged but still moves to the first row when filtered.
    bool presenceChanged = static_cast<bool>(handler) != static_cast<bool>(onFilterRecord_);
    onFilterRecord_ = std::move(handler);
    if (presenceChanged) {
        InternalFilterChanged();
    }
    if (filtered_) {
        First();
    }
}

bool TDataSet::FindRecord(bool restart, bool forward) {
    CheckBrowseMode();
    DoBeforeScroll();
    found_ = false;
    if (!restart) {
        // A search that does not restart starts from the cursor's row, so the cursor is put back
        // on the visible row first. On failure it is put back again, and only BeforeScroll has
        // fired.
        PositionCursorOnCurrent();
    }
    TRecordBuffer buffer;
    if (!InternalFindRecord(restart, forward, buffer)) {
        PositionCursorOnCurrent();
        return false;
    }
    SetCurrentFrom(grOK, buffer);
    found_ = true;
    DoAfterScroll();
    return true;
}
