#pragma once

#include "platform/data/TDataSource.h"

class TDataSet;
class TField;

// Follows the dataset of a data source. A link is active while it has a
// source whose dataset is open; descendants react to the dataset's events
// through the virtual operations. Events that say only that the row or the
// rows changed reach RecordChanged with no field.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const noexcept { return source_; }
    void SetDataSource(TDataSource* source);
    // The source's dataset, or nullptr.
    TDataSet* DataSet() const noexcept;
    bool Active() const noexcept { return active_; }

protected:
    // Active() changed.
    virtual void ActiveChanged() {}
    // A field of the row changed, or with nullptr the row as a whole.
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled() { DataSetChanged(); }
    // The dataset is about to leave its edit: a follower posts its own.
    virtual void CheckBrowseMode() {}

private:
    friend class TDataSource;

    void DataEvent(TDataEvent event, TField* field);
    void UpdateActive();
    // The source is being destroyed.
    void SourceGone() noexcept;

    TDataSource* source_ = nullptr;
    bool active_ = false;
};
