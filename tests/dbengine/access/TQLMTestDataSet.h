#pragma once

// A dataset over a test table: each opening makes a fresh test cursor (or
// takes the reused one), as the table component makes a local cursor.

#include "dbengine/access/TQLMDataSet.h"
#include "tests/dbengine/access/TQLMTestCursor.h"

#include <memory>

namespace accesstest {

class TQLMTestDataSet : public TQLMDataSet {
public:
    TQLMTestDataSet(TComponent* owner, std::shared_ptr<TTestTable> table)
        : TQLMDataSet(owner), table_(std::move(table)) {}
    ~TQLMTestDataSet() override { DestroyDataSet(); }

    TTestCursor* Cursor() const { return static_cast<TTestCursor*>(Handle()); }
    TTestTable& Table() const { return *table_; }

protected:
    TQLMCursor* CreateHandle() override {
        if (ReusedCursor() != nullptr)
            return ReusedCursor();
        auto cursor = std::make_unique<TTestCursor>(table_);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        return AdoptCursor(std::move(cursor));
    }

private:
    std::shared_ptr<TTestTable> table_;
};

} // namespace accesstest
