// The services of TQLMExpression that build and reshape conditions: key
// conditions for foreign keys and Locate, pushing conditions down a query's
// operator tree, join columns, and index scan conditions.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMConstraintDefForeignKeyAction.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeBoolean.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMRelationalOperator.h"
#include "dbengine/sql/TQLMSelectListItem.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>

namespace {

// Builds column = constant with the column as the left child and a constant node made from `value`
// as the right; each builder below passes its own case, partial and null-aware settings.
std::unique_ptr<TQLMExprNode> Equality(std::unique_ptr<TQLMExprNode> column,
                                       const TQLMVariant& value, bool caseInsensitive, bool partial,
                                       bool nullAware) {
    return std::make_unique<TQLMExprNodeComparison>(eoEqual, caseInsensitive, partial, nullAware,
                                                    std::move(column),
                                                    std::make_unique<TQLMExprNodeConst>(value));
}

// The value of a column of the cursor's current record.
void ReadColumn(TQLMVariant& value, TQLMCursor* cursor, const std::string& name) {
    // An unqualified field node bound to the cursor looks the name up as a parsed reference would;
    // it lives only for this call, so its result is assigned into `value` before the node goes.
    TQLMExprNodeField column("", name, cursor);
    value.Assign(column.GetValue(), true);
}

} // namespace

// ---------------------------------------------------------------- key conditions

void TQLMExpression::ResetForKeyCondition(TQLMCursor* cursor) {
    // Clear comes first because AddCondition appends to an existing AND; without it a second build
    // would add its equalities to the previous key's.
    Clear();
    Cursor = cursor;
    CaseInsensitive = false;
    PartialCompare = false;
}

void TQLMExpression::BuildParentKeyCondition(TQLMCursor* referenced, TQLMCursor* referencing,
                                             const TQLMIndexDef& keyIndex,
                                             const TQLMConstraintDefForeignKeyAction& foreignKey) {
    // Finds parent rows for the child's current record: each foreign key column is read from
    // `referencing` and compared, without null awareness, with the index column at the same
    // position on `referenced`.
    ResetForKeyCondition(referenced);
    NullAwareCompare = false;
    // Pairs stop at the shorter list; three foreign key columns over a two-column index give at
    // most two equalities.
    const size_t count =
        std::min(foreignKey.Columns.size(), static_cast<size_t>(keyIndex.GetColumnCount()));
    for (size_t i = 0; i < count; ++i) {
        TQLMVariant value;
        ReadColumn(value, referencing, foreignKey.Columns[i].Name);
        // A null child value adds no equality, and when every value is null the tree stays empty.
        // E.g. child A=5, B=null gives only index column 0 = 5.
        if (value.IsNull())
            continue;
        const auto column = static_cast<int32_t>(i);
        AddCondition(Equality(std::make_unique<TQLMExprNodeField>(
                                  "", keyIndex.GetColumn(column).FieldName, referenced),
                              value, false, false, false));
    }
    PrepareIfBound();
}

void TQLMExpression::BuildChildKeyCondition(TQLMCursor* referencing, TQLMCursor* referenced,
                                            const TQLMIndexDef& keyIndex,
                                            const TQLMConstraintDefForeignKeyAction& foreignKey) {
    // The reverse direction: child rows whose foreign key columns equal the parent's current index
    // values, read from `referenced` by the index's field names.
    ResetForKeyCondition(referencing);
    const bool partialMatch = foreignKey.MatchOption == moPartial;
    // MATCH PARTIAL turns null awareness on, both for the expression and for each equality built
    // here.
    NullAwareCompare = partialMatch;
    const size_t count =
        std::min(foreignKey.Columns.size(), static_cast<size_t>(keyIndex.GetColumnCount()));
    for (size_t i = 0; i < count; ++i) {
        TQLMVariant value;
        ReadColumn(value, referenced, keyIndex.GetColumn(static_cast<int32_t>(i)).FieldName);
        // Under MATCH PARTIAL a null parent value still yields an equality with a null constant;
        // otherwise that column is skipped.
        if (value.IsNull() && !partialMatch)
            continue;
        AddCondition(Equality(
            std::make_unique<TQLMExprNodeField>("", foreignKey.Columns[i].Name, referencing), value,
            false, false, NullAwareCompare));
    }
    PrepareIfBound();
}

void TQLMExpression::PrepareLocate(TQLMCursor* cursor, const std::vector<std::string>& keyFields,
                                   const std::vector<const TQLMVariant*>& keyValues,
                                   bool caseInsensitive, bool partialKey) {
    // Unlike the key conditions, Locate keeps the caller's case and partial options; the old tree
    // is already freed when the count check below raises 30112.
    Clear();
    Cursor = cursor;
    CaseInsensitive = caseInsensitive;
    PartialCompare = partialKey;
    NullAwareCompare = false;
    if (keyFields.size() != keyValues.size())
        throw EQLMException::CreateFmt(
            30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
            {keyFields.size(), keyValues.size()});
    for (size_t i = 0; i < keyFields.size(); ++i) {
        const TQLMVariant null;
        // A null pointer among the values is compared as a null.
        const TQLMVariant& value = keyValues[i] != nullptr ? *keyValues[i] : null;
        // Names are trimmed and upper-cased before they become unqualified references on `cursor`.
        AddCondition(
            Equality(std::make_unique<TQLMExprNodeField>("", UpperCase(Trim(keyFields[i])), cursor),
                     value, caseInsensitive, partialKey, false));
    }
    PrepareIfBound();
}

void TQLMExpression::PrepareLocate(TQLMCursor* cursor, const std::string& keyFields,
                                   const std::vector<const TQLMVariant*>& keyValues,
                                   bool caseInsensitive, bool partialKey) {
    // Splits at every ';': "ID; NAME" gives "ID" and " NAME" (trimmed later), and a trailing ';'
    // adds an empty last name that still counts against keyValues.
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t end = keyFields.find(';', start);
        // On the last piece `end` is npos, so the count is huge and substr takes the rest of the
        // text.
        names.push_back(keyFields.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    PrepareLocate(cursor, names, keyValues, caseInsensitive, partialKey);
}

// ---------------------------------------------------------------- operator trees

// Decides first and takes afterwards, so that a predicate that raises
// leaves the tree whole.
template <class Predicate>
std::vector<std::unique_ptr<TQLMExprNode>> TQLMExpression::TakeConjuncts(Predicate take) {
    const std::vector<TQLMExprNode*> conjuncts = Conjuncts();
    std::vector<TQLMExprNode*> chosen;
    for (TQLMExprNode* conjunct : conjuncts)
        if (take(conjunct))
            chosen.push_back(conjunct);
    std::vector<std::unique_ptr<TQLMExprNode>> taken;
    for (TQLMExprNode* conjunct : chosen) {
        // TakeOutConjunct parks the node at the end of takenOut_; it is moved straight back out so
        // the caller owns it and RestoreCondition never finds it.
        TakeOutConjunct(conjunct);
        taken.push_back(std::move(takenOut_.back()));
        takenOut_.pop_back();
    }
    return taken;
}

// Recursing into the inputs before taking anything lets the deepest operator that can check a
// conjunct claim it first; an operator higher up gets only what is left.
void TQLMExpression::PushDownConditions(TQLMRelationalOperator* op, bool noRecursion) {
    if (op == nullptr)
        return;
    if (!noRecursion) {
        bool intoLeft = true;
        bool intoRight = true;
        if (op->IsJoin()) {
            // The side an outer join keeps whole must see every row.
            const auto kind = op->GetJoinKind();
            const bool innerOrCross =
                kind == TQLMRelationalOperator::jkInner || kind == TQLMRelationalOperator::jkCross;
            // A left join visits only its left input and a right join only its right; any other
            // join kind visits neither.
            intoLeft = innerOrCross || kind == TQLMRelationalOperator::jkLeft;
            intoRight = innerOrCross || kind == TQLMRelationalOperator::jkRight;
        }
        if (intoLeft && op->GetLeftInput() != nullptr)
            PushDownConditions(op->GetLeftInput(), false);
        if (intoRight && op->GetRightInput() != nullptr)
            PushDownConditions(op->GetRightInput(), false);
    }
    std::vector<std::unique_ptr<TQLMExprNode>> taken =
        TakeConjuncts([op](TQLMExprNode* conjunct) { return conjunct->RefersOnlyTo(op); });
    // Nothing matched: the operator's condition stays as it was and no new one is made.
    if (taken.empty())
        return;
    // An operator that already has a condition (an ON part, say) keeps it.
    if (TQLMExpression* existing = op->GetCondition()) {
        for (auto& conjunct : taken)
            existing->AddCondition(std::move(conjunct));
        return;
    }
    // The new condition inherits the options and query data so its comparisons behave as they did
    // here; Cursor is not copied and stays null.
    auto condition = std::make_unique<TQLMExpression>();
    condition->CaseInsensitive = CaseInsensitive;
    condition->PartialCompare = PartialCompare;
    condition->NullAwareCompare = NullAwareCompare;
    condition->InMemory = InMemory;
    condition->DatabaseName = DatabaseName;
    condition->SessionName = SessionName;
    condition->Params = Params;
    for (auto& conjunct : taken)
        condition->AddCondition(std::move(conjunct));
    op->SetCondition(std::move(condition));
}

int32_t TQLMExpression::ExtractJoinFields(TQLMRelationalOperator* left,
                                          TQLMRelationalOperator* right,
                                          std::vector<TQLMSelectListItem>& leftFields,
                                          std::vector<TQLMSelectListItem>& rightFields) {
    // Each taken equality is read and then destroyed with `taken` at return; the lists are
    // appended to, not cleared. E.g. a.x = b.y AND a.z > 1 adds (a, x) and (b, y), returns 1 and
    // leaves a.z > 1.
    std::vector<std::unique_ptr<TQLMExprNode>> taken = TakeConjuncts(
        [&](TQLMExprNode* conjunct) { return conjunct->IsJoinCondition(left, right); });
    for (auto& equality : taken) {
        // The casts rely on IsJoinCondition choosing only comparisons whose two children are
        // column references; operands keep their written order, so the first always goes to
        // leftFields.
        const auto* first = static_cast<const TQLMExprNodeField*>(equality->Child(0));
        const auto* second = static_cast<const TQLMExprNodeField*>(equality->Child(1));
        TQLMSelectListItem& leftItem = leftFields.emplace_back();
        leftItem.TableName = first->TableName();
        leftItem.ColumnName = first->FieldName();
        TQLMSelectListItem& rightItem = rightFields.emplace_back();
        rightItem.TableName = second->TableName();
        rightItem.ColumnName = second->FieldName();
    }
    return static_cast<int32_t>(taken.size());
}
