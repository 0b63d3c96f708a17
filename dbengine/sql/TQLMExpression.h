#pragma once

#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/sql/TQLMExprNode.h"
#include "dbengine/sql/TQLMKeyBound.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQLMCursor;
class TQLMExprNodeField;
class TQLMLexer;
class TQLMRelationalOperator;
class TQLMSQLParams;
class TQLMVariant;
struct TQLMSelectListItem;

// An SQL expression: the parser that turns tokens into a tree of
// TQLMExprNode objects, the owner of that tree, and the services the rest of
// the engine asks of it: evaluating, binding to a cursor, a record buffer or
// a relational operator, building the conditions of foreign keys and Locate,
// and reshaping WHERE conditions for the query planner and index scans.
//
// The reshaping works on the top-level conjuncts: the children of a root
// AND, or the root alone.
class TQLMExpression : public TQLMScanExpression {
public:
    // No tree, no cursor, no parameters; null-aware comparisons on.
    TQLMExpression();
    // The same around a ready tree.
    explicit TQLMExpression(std::unique_ptr<TQLMExprNode> root);
    ~TQLMExpression() override;

    void Clear(); // frees the tree

    // ---- parsing (callers set the cursor, options and query data first)
    // A search condition from the lexer's current token on; the lexer is left
    // on the first token after it. 30118 when there is no token.
    void ParseBooleanExpression(TQLMLexer& lexer);
    // A value expression; 30136 when there is no token. The tree stays empty
    // when the tokens hold no value expression.
    void ParseValueExpression(TQLMLexer& lexer);

    // ---- evaluation
    // The root's result; nullptr without a tree. A null result becomes the
    // Boolean false unless `keepNull` is set.
    TQLMVariant* GetValue(bool keepNull);
    // GetValue(false) read as a Boolean; 30110 without a tree.
    bool EvaluateAsBoolean();
    bool IsAggregated();
    void ResetAggregates();
    void AccumulateAggregates();
    int GetDataType();
    int32_t GetDataSize();
    int32_t GetResultExtra();
    void ResolveSelectListNames(const std::vector<TQLMSelectListItem>& items);

    bool IsEmpty() const noexcept override { return !root_; }
    bool IsFieldReference() const;
    bool IsConstant() const;
    // The names of a single column reference; 30198 for any other tree.
    void GetFieldNames(std::string& fieldName, std::string& tableName) const;

    TQLMExprNode* Root() const noexcept { return root_.get(); }
    void SetRoot(std::unique_ptr<TQLMExprNode> root);
    std::unique_ptr<TQLMExprNode> ReleaseRoot() noexcept { return std::move(root_); }
    // Appends a condition to the top AND (making one over a single root), or
    // makes it the root when there is no tree.
    void AddCondition(std::unique_ptr<TQLMExprNode> condition);
    // Merges every AND directly under the root AND into it.
    void FlattenAndLists();
    // The top-level conjuncts in order: the root AND's children, or the root.
    std::vector<TQLMExprNode*> Conjuncts() const;

    // ---- key conditions (they free any old tree, set the cursor, turn the
    // case-insensitive and partial options off and prepare the result)
    void BuildParentKeyCondition(TQLMCursor* referenced, TQLMCursor* referencing,
                                 const TQLMIndexDef& keyIndex,
                                 const TQLMConstraintDefForeignKeyAction& foreignKey) override;
    void BuildChildKeyCondition(TQLMCursor* referencing, TQLMCursor* referenced,
                                const TQLMIndexDef& keyIndex,
                                const TQLMConstraintDefForeignKeyAction& foreignKey) override;
    // Each named column (names trimmed) equal to its value, with the two
    // options and without null awareness.
    void PrepareLocate(TQLMCursor* cursor, const std::vector<std::string>& keyFields,
                       const std::vector<const TQLMVariant*>& keyValues, bool caseInsensitive,
                       bool partialKey) override;
    // The same with the names separated by ";".
    void PrepareLocate(TQLMCursor* cursor, const std::string& keyFields,
                       const std::vector<const TQLMVariant*>& keyValues, bool caseInsensitive,
                       bool partialKey);
    // A filter text over the cursor's columns. 30119 for a text without
    // tokens; 30395 for tokens after the condition.
    void ParseFilter(TQLMCursor* cursor, const std::string& filterText, bool caseInsensitive,
                     bool partialCompare) override;

    // ---- reshaping for the query planner
    // Moves every top-level conjunct that an operator can check to the
    // deepest such operator of the tree (the inputs first unless
    // `noRecursion`), adding it to that operator's condition.
    void PushDownConditions(TQLMRelationalOperator* op, bool noRecursion);
    // Takes the equalities between a column of `left` and a column of
    // `right` out of the expression; the first operand's table and column
    // go to `leftFields`, the second's to `rightFields`. Returns the pairs.
    int32_t ExtractJoinFields(TQLMRelationalOperator* left, TQLMRelationalOperator* right,
                              std::vector<TQLMSelectListItem>& leftFields,
                              std::vector<TQLMSelectListItem>& rightFields);

    // ---- what the storage layer calls
    void BindToCursor(TQLMCursor* cursor) override;
    void BindToRecordBuffer(void* recordBuffer) override;
    bool RecordPasses() override;
    bool HasUnsatisfiableEquality() override;
    // Every column reference bound to a cursor; false for a tree with a
    // subquery or a reference bound to an operator.
    bool ColumnsRead(std::vector<uint8_t>& read) const override;
    // Each top-level conjunct a comparison that gives a column test.
    bool ColumnTests(std::vector<TQLMColumnTest>& tests) const override;
    void ExtractIndexConditions(const TQLMIndexDefs* indexDefs,
                                TQLMScanSearchConditionArray& conditions,
                                TQLMExtractedConditionList& extracted) override;
    void RestoreCondition(TQLMExprNode* comparison) override;

    // Removes a top-level conjunct (the root itself, or a child of the top
    // AND; an AND left without children goes too) and keeps it until
    // RestoreCondition puts it back or the expression goes. 20059 when the
    // node is no top-level conjunct.
    void TakeOutConjunct(TQLMExprNode* conjunct);

    // ---- options and query data
    TQLMCursor* Cursor = nullptr; // column references bind to it; not owned
    bool CaseInsensitive = false;
    bool PartialCompare = false;
    bool NullAwareCompare = true;
    bool InMemory = false;
    std::string DatabaseName;
    std::string SessionName;
    const TQLMSQLParams* Params = nullptr; // not owned

private:
    // Takes out the top-level conjuncts `take` selects, in order.
    template <class Predicate>
    std::vector<std::unique_ptr<TQLMExprNode>> TakeConjuncts(Predicate take);
    void ResetForKeyCondition(TQLMCursor* cursor);
    void PrepareIfBound();

    std::unique_ptr<TQLMExprNode> root_;
    // Conjuncts taken out for index scans, until they are restored.
    std::vector<std::unique_ptr<TQLMExprNode>> takenOut_;
};

// Binds every column reference of the tree to the target, then prepares
// the tree; nothing without a tree.
void BindExpressionToCursor(TQLMExpression& expression, TQLMCursor* cursor);
void BindExpressionToRecordBuffer(TQLMExpression& expression, void* recordBuffer);
void BindExpressionToAO(TQLMExpression& expression, TQLMRelationalOperator* op);

// Moves the comparisons of the expression that an index of `indexDefs` can
// serve into `conditions` (one index condition each, with a key buffer of
// the column's cursor) and records them in `taken`; the comparisons leave
// the tree until they are restored.
void ExtractScanConditions(TQLMExpression& expression, const TQLMIndexDefs* indexDefs,
                           TQLMScanSearchConditionArray& conditions,
                           TQLMExtractedConditionList& taken);
// Copies of the top-level comparisons of a column with a constant that the
// first column of an index in `indexDefs` serves, joined by AND, as a new
// unbound expression over the table's columns; nullptr when there are none.
// `tableColumn` gives the table's name of the column a reference reads (""
// when it reads no stored column). A row the copies reject fails the
// condition, so a table search may read only the rows the index finds.
std::unique_ptr<TQLMExpression>
IndexedConjuncts(TQLMExpression& condition, const TQLMIndexDefs& indexDefs,
                 const std::function<std::string(const TQLMExprNodeField&)>& tableColumn);
// The top-level comparisons of a stored column with a non-null constant
// that an index on the column serves (`tableColumn` as for IndexedConjuncts).
std::vector<TQLMKeyBound>
IndexableBounds(TQLMExpression& condition,
                const std::function<std::string(const TQLMExprNodeField&)>& tableColumn);
// True when a top-level equality compares a text column with a non-null
// constant longer than the column: no row can match.
bool HasUnsatisfiableEquality(TQLMExpression& expression);

// Lets the storage and access layers create expressions.
void RegisterSQLExpressions();
