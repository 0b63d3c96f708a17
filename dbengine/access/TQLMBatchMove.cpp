/*
 * Keeps the batch move's Source and Destination pointers valid. Each dataset set here gets a
 * removal notice, which clears whichever property still points at it.
 */
#include "dbengine/access/TQLMBatchMove.h"

#include "dbengine/access/TQLMTable.h"

TQLMBatchMove::TQLMBatchMove(TComponent* owner) : TComponent(owner) {}

// Unwatch keeps a dataset watched while it is still the other property;
// here both go.
TQLMBatchMove::~TQLMBatchMove() {
    if (source_ != nullptr)
        source_->RemoveRemovalNotice(this);
    if (destination_ != nullptr)
        destination_->RemoveRemovalNotice(this);
}

void TQLMBatchMove::SetSource(TQLMDataSet* source) {
    if (source == source_)
        return;
    TQLMDataSet* old = source_;
    // The property changes before Unwatch so that Unwatch compares against the new values. The old
    // dataset stays watched while it is still the other property.
    source_ = source;
    Unwatch(old);
    Watch(source_);
}

void TQLMBatchMove::SetDestination(TQLMTable* destination) {
    if (destination == destination_)
        return;
    TQLMDataSet* old = destination_;
    destination_ = destination;
    Unwatch(old);
    Watch(destination_);
}

void TQLMBatchMove::Watch(TQLMDataSet* dataSet) {
    if (dataSet != nullptr)
        dataSet->AddRemovalNotice(this, [this](TQLMDataSet* gone) { Removed(gone); });
}

// The same dataset may still be watched as the other property.
void TQLMBatchMove::Unwatch(TQLMDataSet* dataSet) noexcept {
    if (dataSet != nullptr && dataSet != source_ && dataSet != destination_)
        dataSet->RemoveRemovalNotice(this);
}

void TQLMBatchMove::Removed(TQLMDataSet* dataSet) noexcept {
    if (source_ == dataSet)
        source_ = nullptr;
    // Destination is compared as a dataset, so a dataset set as both properties clears both.
    if (destination_ != nullptr && static_cast<TQLMDataSet*>(destination_) == dataSet)
        destination_ = nullptr;
}
