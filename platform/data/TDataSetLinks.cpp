/*
 * Keeps the data sources that follow this dataset and passes data events to them. TDataSource
 * registers itself through the friend Add/RemoveDataSource. While controls are disabled, only
 * deUpdateState and deCheckBrowseMode get through; every other event is only noted, and the
 * outermost EnableControls then sends one deDataSetChange.
 */
#include "platform/data/TDataSet.h"
#include "platform/data/TDataSource.h"

#include <algorithm>

void TDataSet::AddDataSource(TDataSource* source) {
    dataSources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) noexcept {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source),
                       dataSources_.end());
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                   std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
}

std::shared_ptr<void> TDataSet::HoldRowsFor(const TDataSet& /*writer*/) {
    return nullptr;
}

void TDataSet::SendDataEvent(TDataEvent event, TField* field) {
    // Opening, closing and the browse check always go through: a follower
    // must neither believe a closed master open nor lose its own edit.
    if (ControlsDisabled() && event != deUpdateState && event != deCheckBrowseMode) {
        changedWhileDisabled_ = true;
        return;
    }
    // Walks a copy because a handler may add or remove sources. A copied source that has left the
    // list meanwhile is skipped.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources)
        if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
            source->DataEvent(event, field);
}

void TDataSet::EnableControls() {
    // An unbalanced call is ignored, so the count never drops below zero.
    if (disableCount_ == 0)
        return;
    if (--disableCount_ > 0 || !changedWhileDisabled_)
        return;
    changedWhileDisabled_ = false;
    DataEvent(deDataSetChange);
}
