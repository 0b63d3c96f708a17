#pragma once

#include "dbengine/base/TQLMScanSearchCondition.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQLMIndexDefs;
class TQLMExprNode;
class TQLMScanSearchConditionArray;

// A comparison moved out of an SQL expression to be served by an index,
// with the key buffer (a memory-manager block) built for it.
struct TQLMExtractedCondition {
    void* KeyBuffer = nullptr;
    TQLMExprNode* Comparison = nullptr;
    TQLMScanExpression* Expression = nullptr;
};
using TQLMExtractedConditionList = std::vector<TQLMExtractedCondition>;

// What the scan needs of an SQL expression; the SQL layer implements it.
class TQLMScanExpression {
public:
    virtual ~TQLMScanExpression() = default;
    // Moves the comparisons that an index of `indexDefs` can serve out of
    // the tree, appends one index condition per comparison to `conditions`
    // and records each removal in `extracted`.
    virtual void ExtractIndexConditions(const TQLMIndexDefs* indexDefs,
                                        TQLMScanSearchConditionArray& conditions,
                                        TQLMExtractedConditionList& extracted) = 0;
    // Puts an extracted comparison back where it was.
    virtual void RestoreCondition(TQLMExprNode* comparison) = 0;
};

// The conditions of one table scan; it owns the conditions, not the key
// buffers or expressions they point to.
class TQLMScanSearchConditionArray {
public:
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TQLMScanSearchCondition& operator[](int32_t index) {
        return *items_[static_cast<size_t>(index)];
    }

    // 10413 for an index outside the array.
    void Delete(int32_t index);
    void AddExpression(TQLMScanExpression* expression);
    // Appends a copy; 10388 for a condition with neither expression nor index.
    void Add(const TQLMScanSearchCondition& condition);

    void ExtractIndexConditions(const TQLMIndexDefs* indexDefs, TQLMExtractedConditionList& list);
    // Puts every extracted comparison back, frees its key buffer and empties
    // the list; a record without expression, comparison or key buffer raises
    // 20060, 20061 or 20062.
    static void RestoreExtractedConditions(TQLMExtractedConditionList& list);

private:
    std::vector<std::unique_ptr<TQLMScanSearchCondition>> items_;
};
