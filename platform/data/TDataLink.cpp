/*
 * Keeps a link registered with at most one data source and turns that source's dataset events into
 * virtual calls. SetDataSource moves the registration and recomputes whether the link is active.
 * DataEvent recomputes activity on state events and forwards other events only while the link is
 * active, so descendants learn of a closed dataset only through ActiveChanged.
 */
#include "platform/data/TDataLink.h"

#include "platform/data/TDataSet.h"

TDataLink::~TDataLink() {
    if (source_ != nullptr)
        source_->RemoveDataLink(this);
}

// The old source drops the link before the new one adds it, so the link is never registered with
// two sources.
void TDataLink::SetDataSource(TDataSource* source) {
    if (source == source_)
        return;
    if (source_ != nullptr)
        source_->RemoveDataLink(this);
    source_ = source;
    if (source_ != nullptr)
        source_->AddDataLink(this);
    UpdateActive();
}

TDataSet* TDataLink::DataSet() const noexcept {
    return source_ != nullptr ? source_->DataSet() : nullptr;
}

// ActiveChanged fires only when the computed activity differs from the stored value.
void TDataLink::UpdateActive() {
    const bool active = source_ != nullptr && source_->State() != dsInactive;
    if (active == active_)
        return;
    active_ = active;
    ActiveChanged();
}

void TDataLink::SourceGone() noexcept {
    source_ = nullptr;
    active_ = false;
    // No ActiveChanged: the source is half destroyed and its dataset may be
    // too.
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
    if (event == deUpdateState) {
        UpdateActive();
        return;
    }
    // An inactive link ignores every event except state changes.
    if (!active_)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        RecordChanged(field);
        break;
    case deDataSetChange:
        DataSetChanged();
        break;
    case deDataSetScroll:
        DataSetScrolled();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    default:
        break;
    }
}
