/*
 * Stands in for a relational operator in tests, either a table with named INTEGER columns or a
 * join of two such operators. A join's row is the left input's columns followed by the right's.
 * FindField shifts column numbers found on the right by the left width, and GetColumnValue uses
 * the same split to route a column back to its input. Names compare upper-cased, so matching
 * ignores case. The condition set on the operator is owned here and replaced whole.
 */
#pragma once

// A relational operator over named columns of one table, or a join of two
// such operators, with one current row of values; enough for binding,
// pushing conditions down and finding join columns.

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMRelationalOperator.h"

#include <memory>
#include <string>
#include <vector>

namespace sqltest {

class TFakeOperator : public TQLMRelationalOperator {
public:
    // A table operator with INTEGER columns.
    TFakeOperator(std::string table, std::vector<std::string> columns)
        : table_(std::move(table)), columns_(std::move(columns)), values_(columns_.size()) {}
    // A join over two operators.
    TFakeOperator(TJoinKind kind, std::unique_ptr<TFakeOperator> left,
                  std::unique_ptr<TFakeOperator> right)
        : join_(true), kind_(kind), left_(std::move(left)), right_(std::move(right)) {}

    // Matches names exactly, with case, unlike FindField, and sets every column of that name. An
    // unknown name changes nothing, and so does any name on a join, which has no columns of its
    // own.
    void SetValue(const std::string& column, int32_t value) {
        for (size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i] == column)
                values_[i] = value;
    }

    // The bool parameters are ignored. The count is the number of matching columns, which can
    // exceed one. Example: a join of A(X,Y) with B(Y) finds Y at left column 1 and right column 0,
    // which is shifted to 2, so the result is {1,2} with count 2.
    int32_t FindField(const std::string& fieldName, const std::string& tableName, bool,
                      std::vector<int32_t>* columns, bool) override {
        if (join_) {
            std::vector<int32_t> found;
            // The found columns are collected locally even when the caller passes no vector,
            // because the right side's numbers must be shifted before they are handed on.
            int32_t count = left_->FindField(fieldName, tableName, false, &found, true);
            const auto leftWidth = static_cast<int32_t>(left_->Width());
            const size_t fromRight = found.size();
            count += right_->FindField(fieldName, tableName, false, &found, true);
            for (size_t i = fromRight; i < found.size(); ++i)
                found[i] += leftWidth;
            if (columns != nullptr)
                columns->insert(columns->end(), found.begin(), found.end());
            return count;
        }
        // An empty table name matches any table.
        if (!tableName.empty() && !Same(tableName, table_))
            return 0;
        int32_t count = 0;
        for (size_t i = 0; i < columns_.size(); ++i)
            if (Same(columns_[i], fieldName)) {
                ++count;
                if (columns != nullptr)
                    columns->push_back(static_cast<int32_t>(i));
            }
        return count;
    }
    void GetColumnValue(TQLMVariant& value, int32_t column, bool) override {
        if (join_) {
            // Example: a left width of 2 sends column 2 to the right input as its column 0.
            const auto leftWidth = static_cast<int32_t>(left_->Width());
            if (column < leftWidth)
                left_->GetColumnValue(value, column, true);
            else
                right_->GetColumnValue(value, column - leftWidth, true);
            return;
        }
        value.Clear(bftSignedInt32);
        value.SetAsInteger(values_[column]);
    }
    // Every column reports as INTEGER with size 0, whatever the operator.
    int GetColumnDataType(int32_t) override { return aftInteger; }
    int32_t GetColumnSize(int32_t) override { return 0; }
    // A table operator has no inputs and keeps the join kind jkCross.
    TQLMRelationalOperator* GetLeftInput() override { return left_.get(); }
    TQLMRelationalOperator* GetRightInput() override { return right_.get(); }
    bool IsJoin() const override { return join_; }
    TJoinKind GetJoinKind() const override { return kind_; }
    TQLMExpression* GetCondition() override { return condition_.get(); }
    void SetCondition(std::unique_ptr<TQLMExpression> condition) override {
        condition_ = std::move(condition);
    }

    TFakeOperator& Left() { return *left_; }
    TFakeOperator& Right() { return *right_; }

private:
    static bool Same(const std::string& a, const std::string& b) {
        return TQLMCollation::UpperCase(a) == TQLMCollation::UpperCase(b);
    }
    // Width is the sum of the leaves' column counts, computed recursively.
    size_t Width() const { return join_ ? left_->Width() + right_->Width() : columns_.size(); }

    bool join_ = false;
    TJoinKind kind_ = jkCross;
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<int32_t> values_;
    std::unique_ptr<TFakeOperator> left_;
    std::unique_ptr<TFakeOperator> right_;
    std::unique_ptr<TQLMExpression> condition_;
};

} // namespace sqltest
