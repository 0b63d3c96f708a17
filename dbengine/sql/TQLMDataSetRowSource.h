#pragma once

#include "dbengine/sql/TQLMRelationalOperator.h"

#include <memory>
#include <string>

class TQLMDataSet;

// The current row of an open engine dataset as a source of column values
// for expressions (BindExpressionToAO): values are read through the
// dataset, so they follow its current record and any edit in progress.
class TQLMDataSetRowSource : public TQLMRelationalOperator {
public:
    TQLMDataSetRowSource(TQLMDataSet& dataSet, std::string tableName);

    int32_t FindField(const std::string& fieldName, const std::string& tableName, bool reveal,
                      std::vector<int32_t>* columns, bool noReveal) override;
    void GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) override;
    int GetColumnDataType(int32_t column) override;
    int32_t GetColumnSize(int32_t column) override;
    TQLMRelationalOperator* GetLeftInput() override { return nullptr; }
    TQLMRelationalOperator* GetRightInput() override { return nullptr; }
    TQLMExpression* GetCondition() override { return nullptr; }
    // A row source takes no conditions.
    void SetCondition(std::unique_ptr<TQLMExpression> condition) override;
    // Values come from `record` (laid out as the cursor's record buffer)
    // instead of the dataset's current row; null goes back to the row.
    void ReadFrom(void* record) noexcept { record_ = record; }

private:
    TQLMDataSet& dataSet_;
    std::string tableName_;
    void* record_ = nullptr;
};
