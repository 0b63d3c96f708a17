#pragma once

#include "dbengine/sql/TQLMExprNodeSubQuery.h"

#include <memory>

class TQLMDenseIntegerSet;
class TQLMHashKeyTable;

// operand [NOT] IN (SELECT ...): the subquery runs once and stays open; each
// evaluation looks the operand's value up in its first column (exactly, and
// a null finds a null). Integer and text values are looked up among the
// column's values grouped by key when first needed (integers that lie close
// together in a bitmap instead), the others by a search of the result.
class TQLMExprNodeSubQueryIN : public TQLMExprNodeSubQuery {
public:
    TQLMExprNodeSubQueryIN(const std::string& text, const TQLMExpression& statement,
                           bool negated = false, std::unique_ptr<TQLMExprNode> operand = nullptr);
    ~TQLMExprNodeSubQueryIN() override;

    // 10850 without operand.
    TQLMVariant& GetValue() override;
    int GetDataType() override;
    int32_t GetDataSize() override { return 0; }

private:
    // Whether the key table answers for the value; builds it at first.
    bool KeysServe(const TQLMVariant& value);
    void BuildKeys(int columnType);
    bool FoundByKey(const TQLMVariant& value);
    bool FoundBySearch(const TQLMVariant& value);

    std::unique_ptr<TQLMHashKeyTable> keys_;
    // The column's integers when they lie close together; keys_ then holds
    // only the other keys.
    std::unique_ptr<TQLMDenseIntegerSet> numbers_;
    int columnType_ = -1; // base type of the first column; 0 when not keyed
    bool columnHasNull_ = false;
    std::string key_;
};
