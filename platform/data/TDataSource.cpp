/*
 * Keeps the two-way tie between a dataset and the links that follow it. SetDataSet registers the
 * source with a dataset after refusing circular master chains, and the dataset calls DataEvent to
 * pass events on to the registered links. Teardown from either side unhooks the other. The link
 * list is copied before links are notified, because their reactions may change it.
 */
#include "platform/data/TDataSource.h"

#include "platform/data/EDatabaseError.h"
#include "platform/data/TDataLink.h"
#include "platform/data/TDataSet.h"

#include <algorithm>

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Detaches from the dataset first, then empties the link list before telling each link, so any
// removal a link makes during SourceGone finds nothing to erase and the walk over the copy is
// unaffected.
TDataSource::~TDataSource() {
    if (dataSet_ != nullptr)
        dataSet_->RemoveDataSource(this);
    dataSet_ = nullptr;
    const std::vector<TDataLink*> links = links_;
    links_.clear();
    for (TDataLink* link : links)
        link->SourceGone();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    if (dataSet != nullptr) {
        // Walks up from the new dataset through each master's source; reaching this source means
        // the new dataset already follows it, and the error is raised before anything is detached.
        for (const TDataSource* master = dataSet->GetDataSource(); master != nullptr;) {
            if (master == this)
                DatabaseError("Circular datalinks are not allowed", this);
            const TDataSet* above = master->DataSet();
            master = above != nullptr ? above->GetDataSource() : nullptr;
        }
    }
    if (dataSet_ != nullptr)
        dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_ != nullptr)
        dataSet_->AddDataSource(this);
    // Sent even when the new dataset is null, so links pick up the new state, dsInactive in that
    // case.
    DataEvent(deUpdateState, nullptr);
}

TDataSetState TDataSource::State() const noexcept {
    return dataSet_ != nullptr ? dataSet_->State() : dsInactive;
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    for (const TDataSource* source = this; source != nullptr;) {
        const TDataSet* current = source->DataSet();
        if (current == nullptr)
            return false;
        if (current == dataSet)
            return true;
        source = current->GetDataSource();
    }
    return false;
}

void TDataSource::AddDataLink(TDataLink* link) {
    links_.push_back(link);
}

void TDataSource::RemoveDataLink(TDataLink* link) noexcept {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

bool TDataSource::HasDataLink(const TDataLink* link) const noexcept {
    return std::find(links_.begin(), links_.end(), link) != links_.end();
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
    // A link's reaction may attach or detach links: walk a copy and skip
    // those that left meanwhile.
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links)
        if (HasDataLink(link))
            link->DataEvent(event, field);
}

void TDataSource::DataSetGone() noexcept {
    // Cleared before notifying, so links that query State during the event already see dsInactive.
    dataSet_ = nullptr;
    try {
        DataEvent(deUpdateState, nullptr);
    } catch (...) {
        // A follower's reaction to losing its master cannot stop the
        // master's destruction.
    }
}
