#pragma once

#include "platform/data/TDetailDataLink.h"

class TQLMQuery;

// The link of a query to the master whose fields fill its unbound
// parameters: the query runs again when the master opens or moves to
// another row, and posts its own edit before the master leaves one.
class TQLMQueryDataLink : public TDetailDataLink {
public:
    explicit TQLMQueryDataLink(TQLMQuery& query) : query_(query) {}
    TDataSet* DetailDataSet() const noexcept override;

protected:
    void ActiveChanged() override;
    // Changes of single fields of a row being edited do not count.
    void RecordChanged(TField* field) override;
    void CheckBrowseMode() override;

private:
    TQLMQuery& query_;
};
