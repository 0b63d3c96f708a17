#pragma once

#include "platform/data/DataTypes.h"
#include "platform/rtl/TComponent.h"

#include <vector>

class TDataLink;
class TDataSet;
class TField;

// What happened to a dataset, as its data sources pass it to their links.
enum TDataEvent : int {
    deFieldChange,     // a field of the row being edited changed (the field is given)
    deRecordChange,    // the current row changed as a whole
    deDataSetChange,   // rows changed (post, cancel, refresh) or several events were held back
    deDataSetScroll,   // the dataset moved to another row
    deUpdateState,     // the dataset opened or closed
    deCheckBrowseMode, // the dataset is about to post or cancel its edit and move
};

// Connects a dataset to the links that follow it (a detail dataset's master
// link, data-aware views). The dataset tells its sources what happens; each
// source passes it to its links. A source outlives neither side: when the
// dataset goes the source is left without one, and when the source goes its
// links are left without a source.
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const noexcept { return dataSet_; }
    // Raises "Circular datalinks are not allowed" when `dataSet` follows
    // this source, directly or through its masters.
    void SetDataSet(TDataSet* dataSet);
    // dsInactive without a dataset.
    TDataSetState State() const noexcept;
    // True when `dataSet` is this source's dataset or a master of it.
    bool IsLinkedTo(const TDataSet* dataSet) const;

private:
    friend class TDataLink;
    friend class TDataSet;

    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link) noexcept;
    bool HasDataLink(const TDataLink* link) const noexcept;
    void DataEvent(TDataEvent event, TField* field);
    // The dataset is being destroyed.
    void DataSetGone() noexcept;

    TDataSet* dataSet_ = nullptr;
    std::vector<TDataLink*> links_;
};
