#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMExpression;
class TQLMVariant;

// What expression trees need of a relational operator of a query's operator
// tree: finding and reading its columns, walking to its inputs and taking
// the conditions pushed down to it. The operators implement it.
class TQLMRelationalOperator {
public:
    // Kinds of join operators.
    enum TJoinKind : uint8_t { jkCross = 0, jkInner = 1, jkLeft = 2, jkRight = 3, jkFull = 4 };

    virtual ~TQLMRelationalOperator() = default;

    // The number of columns matching the column name (and the table name or
    // alias when one is given; both ignoring case); their column numbers are
    // appended to `columns` when it is given. A matched hidden column is
    // revealed when `reveal` is set and `noReveal` is not.
    virtual int32_t FindField(const std::string& fieldName, const std::string& tableName,
                              bool reveal, std::vector<int32_t>* columns, bool noReveal) = 0;
    // The column's value on the current row.
    virtual void GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) = 0;
    virtual int GetColumnDataType(int32_t column) = 0; // advanced field type
    virtual int32_t GetColumnSize(int32_t column) = 0;

    // The inputs; nullptr when the operator has none.
    virtual TQLMRelationalOperator* GetLeftInput() = 0;
    virtual TQLMRelationalOperator* GetRightInput() = 0;
    // True for join operators, which then report their kind.
    virtual bool IsJoin() const { return false; }
    virtual TJoinKind GetJoinKind() const { return jkCross; }

    // The operator's condition (nullptr when none) and its replacement.
    virtual TQLMExpression* GetCondition() = 0;
    virtual void SetCondition(std::unique_ptr<TQLMExpression> condition) = 0;
};
