#pragma once

#include "dbengine/base/TQLMColumnTest.h"
#include "dbengine/base/TQLMScanSearchCondition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMConstraintDefForeignKeyAction;
class TQLMCursor;
class TQLMIndexDef;
class TQLMIndexDefs;
class TQLMVariant;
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

// What the storage and access layers need of an SQL expression; the SQL
// layer implements it (TQLMExpression) and registers how to create one
// (QLMExpressionRegistry.h).
class TQLMScanExpression {
public:
    virtual ~TQLMScanExpression() = default;

    // ---- building the conditions the lower layers ask for
    // A dataset filter over `cursor`'s columns; raises the parser's errors.
    virtual void ParseFilter(TQLMCursor* cursor, const std::string& filterText,
                             bool caseInsensitive, bool partialCompare) = 0;
    // Each key column equal to its value (30112 when the counts differ).
    virtual void PrepareLocate(TQLMCursor* cursor, const std::vector<std::string>& keyFields,
                               const std::vector<const TQLMVariant*>& keyValues,
                               bool caseInsensitive, bool partialKey) = 0;
    // Over the referenced table: its key columns equal to the referencing
    // row's non-null foreign-key values.
    virtual void BuildParentKeyCondition(TQLMCursor* referenced, TQLMCursor* referencing,
                                         const TQLMIndexDef& keyIndex,
                                         const TQLMConstraintDefForeignKeyAction& foreignKey) = 0;
    // Over the referencing table: its foreign-key columns equal to the
    // referenced row's key values.
    virtual void BuildChildKeyCondition(TQLMCursor* referencing, TQLMCursor* referenced,
                                        const TQLMIndexDef& keyIndex,
                                        const TQLMConstraintDefForeignKeyAction& foreignKey) = 0;

    // ---- evaluating
    // Binds the column references to `cursor`'s columns and prepares the tree.
    virtual void BindToCursor(TQLMCursor* cursor) = 0;
    // Makes the column references read `recordBuffer` (a record buffer of
    // the cursor they are bound to) and prepares the tree.
    virtual void BindToRecordBuffer(void* recordBuffer) = 0;
    // Whether the row the expression reads passes: a null result does not;
    // an expression left empty (every comparison went to an index) passes.
    virtual bool RecordPasses() = 0;
    // Whether nothing is left to test (every comparison went to an index):
    // every row passes then, without being read.
    virtual bool IsEmpty() const noexcept { return false; }
    // True when a top-level equality can never hold (a text constant longer
    // than its column), so that no row needs to be read.
    virtual bool HasUnsatisfiableEquality() = 0;
    // The columns of the bound cursor's table that evaluating reads from
    // the record buffer, as one flag per column set in `read` (left as they
    // are for the others). False when the expression cannot tell: a caller
    // then takes every column as read.
    virtual bool ColumnsRead(std::vector<uint8_t>& /*read*/) const { return false; }
    // Appends to `tests` comparisons of the bound cursor's columns whose
    // conjunction decides alone, for every row, what RecordPasses answers.
    // False (with `tests` in any state) when the expression is no such
    // conjunction; an empty expression appends nothing.
    virtual bool ColumnTests(std::vector<TQLMColumnTest>& /*tests*/) const { return false; }

    // ---- index conditions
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
    TQLMScanSearchCondition& operator[](int32_t index) { return *items_[index]; }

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
