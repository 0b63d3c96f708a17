// Index scan conditions taken out of an expression for the table layer, and
// the test for equalities that no row can meet.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"

#include <algorithm>

namespace {

// A comparison between one column and one constant.
struct TColumnComparison {
    TQLMExprNodeComparison* comparison = nullptr;
    TQLMExprNodeField* column = nullptr;
    TQLMExprNodeConst* constant = nullptr;
    bool columnOnLeft = true;
    // The operator as read with the column on the left.
    uint8_t op = eoNone;
};

uint8_t Mirrored(uint8_t op) {
    switch (op) {
    case eoGreater:
        return eoLess;
    case eoLess:
        return eoGreater;
    case eoGreaterOrEqual:
        return eoLessOrEqual;
    case eoLessOrEqual:
        return eoGreaterOrEqual;
    default:
        return op;
    }
}

bool AsColumnComparison(TQLMExprNode* node, TColumnComparison& result) {
    auto* comparison = dynamic_cast<TQLMExprNodeComparison*>(node);
    if (comparison == nullptr || comparison->ChildCount() != 2)
        return false;
    for (int side = 0; side < 2; ++side) {
        auto* column = dynamic_cast<TQLMExprNodeField*>(comparison->Child(side));
        auto* constant = dynamic_cast<TQLMExprNodeConst*>(comparison->Child(1 - side));
        if (column == nullptr || constant == nullptr)
            continue;
        result.comparison = comparison;
        result.column = column;
        result.constant = constant;
        result.columnOnLeft = side == 0;
        result.op = side == 0 ? comparison->Operator() : Mirrored(comparison->Operator());
        return true;
    }
    return false;
}

// The characters of a text value up to its terminator. A value read from a
// column holds the column's whole width, so its size is no measure of its
// text: 'ab' read from a VARCHAR(8) fits a CHAR(4).
int32_t TextLength(const TQLMVariant& text) {
    return static_cast<int32_t>(text.IsWideStringType() ? text.GetAsWideString().size()
                                                        : text.GetAsString().size());
}

// Types whose values order alike: an index on one serves comparisons made
// in another of the same group.
int OrderGroup(int baseType) {
    if (IsStringBaseFieldType(baseType))
        return 1;
    if (IsNumericBaseFieldType(baseType))
        return 2;
    if (IsDateTimeBaseFieldType(baseType))
        return 10 + baseType; // each date-time type orders on its own
    if (baseType == bftLogical)
        return 3;
    return 0;
}

// Whether the index, which orders the column's own values, finds exactly
// the rows the comparison accepts. It does not when the comparison is made
// in a type that orders differently (an integer column against a text
// constant compares as text), when the constant changes on conversion to the
// column's type (2.5 against an integer column, a text longer than the
// column), or when nulls would slip in (they sort first in the index, but a
// null-aware comparison rejects them).
bool IndexServesComparison(const TColumnComparison& c, bool nullAware) {
    // The keys of a BLOB or memo column hold the places of its values, in
    // no order of their texts, and a constant has no place to look up.
    if (IsBLOBBaseFieldType(c.column->BaseType()))
        return false;
    const TQLMVariant& constant = c.constant->Result();
    if (nullAware &&
        (constant.IsNull() || !(c.op == eoEqual || c.op == eoGreater || c.op == eoGreaterOrEqual)))
        return false;
    if (constant.IsNull())
        return true;
    const int columnType = c.column->BaseType();
    const int common = c.columnOnLeft ? GetCommonDataType(columnType, constant.DataType())
                                      : GetCommonDataType(constant.DataType(), columnType);
    if (OrderGroup(common) == 0 || OrderGroup(common) != OrderGroup(columnType))
        return false;
    TQLMVariant key;
    key.Assign(constant, true);
    try {
        key.CastTo(columnType);
        if (IsStringBaseFieldType(columnType) && c.column->GetDataSize() > 0 &&
            TextLength(key) > c.column->GetDataSize())
            return false;
        return key.Compare(constant, false, false, false) == crEqual;
    } catch (const EQLMException&) {
        return false;
    }
}

// The table's name of the column (a reference may use a shown column's own name).
std::string TableColumnName(const TQLMExprNodeField& column) {
    const TQLMCursor* cursor = column.Cursor();
    if (cursor == nullptr || !cursor->FieldDefs || column.FieldNo() < 0)
        return column.FieldName();
    return cursor->FieldDefs->GetFieldDef(column.FieldNo())->Name;
}

bool IndexQualifies(const TQLMIndexDef& index, const TColumnComparison& c,
                    const std::string& columnName) {
    if (index.GetColumnCount() == 0)
        throw EQLMException(20057, "Invalid index for search");
    const TQLMIndexColumn& first = index.GetColumn(0);
    if (TQLMCollation::UpperCase(first.FieldName) != TQLMCollation::UpperCase(columnName))
        return false;
    if (IsStringBaseFieldType(c.column->BaseType()) &&
        first.CaseInsensitive != c.comparison->CaseInsensitive())
        return false;
    return true;
}

uint8_t ScanKind(uint8_t op, bool descending) {
    switch (op) {
    case eoEqual:
        return TQLMScanSearchCondition::sckEqual;
    case eoLess:
        return descending ? TQLMScanSearchCondition::sckGreater : TQLMScanSearchCondition::sckLess;
    case eoGreater:
        return descending ? TQLMScanSearchCondition::sckLess : TQLMScanSearchCondition::sckGreater;
    case eoLessOrEqual:
        return descending ? TQLMScanSearchCondition::sckGreaterOrEqual
                          : TQLMScanSearchCondition::sckLessOrEqual;
    default:
        return descending ? TQLMScanSearchCondition::sckLessOrEqual
                          : TQLMScanSearchCondition::sckGreaterOrEqual;
    }
}

// A record buffer of the column's cursor holding the constant as the
// column's value, every other column null.
void* MakeKeyBuffer(const TColumnComparison& c) {
    TQLMCursor* cursor = c.column->Cursor();
    if (cursor == nullptr)
        throw EQLMException(20054, "Pointer is nil");
    TQLMMemoryBlock key(std::max(cursor->RecordBufferSize, cursor->KeyBufferSize), true);
    const int32_t fieldCount = cursor->FieldDefs ? cursor->FieldDefs->GetCount() : 0;
    for (int32_t i = 0; i < fieldCount; ++i)
        SetNullBit(key.Get(), i, true);
    cursor->SetFieldValue(c.constant->Result(), c.column->FieldNo(), true, key.Get());
    return key.Release();
}

} // namespace

namespace {

struct TServedComparison {
    TColumnComparison c;
    const TQLMIndexDef* index = nullptr;
};

bool IsLowerBound(uint8_t op) {
    return op == eoEqual || op == eoGreater || op == eoGreaterOrEqual;
}

// A null-aware upper bound on its own would let in the nulls, which sort
// first in an ascending index; a lower bound on the same index keeps them
// out of the scan and fails them where it is tested, so with one the index
// serves the upper bound as well.
bool NullsExcluded(const TServedComparison& upper, const std::vector<TServedComparison>& all) {
    if (upper.index->GetColumn(0).Descending)
        return false;
    return std::any_of(all.begin(), all.end(), [&](const TServedComparison& other) {
        return other.index == upper.index && IsLowerBound(other.c.op) &&
               !other.c.constant->Result().IsNull();
    });
}

} // namespace

void ExtractScanConditions(TQLMExpression& expression, const TQLMIndexDefs* indexDefs,
                           TQLMScanSearchConditionArray& conditions,
                           TQLMExtractedConditionList& taken) {
    if (indexDefs == nullptr)
        return;
    std::vector<TServedComparison> served;
    for (TQLMExprNode* conjunct : expression.Conjuncts()) {
        TColumnComparison c;
        if (!AsColumnComparison(conjunct, c) || c.comparison->PartialCompare() ||
            c.op == eoNotEqual || !IndexServesComparison(c, false) ||
            (c.comparison->NullAware() && c.constant->Result().IsNull()))
            continue;
        const TQLMIndexDef* index = nullptr;
        for (int32_t i = 0; i < indexDefs->GetCount() && index == nullptr; ++i)
            if (IndexQualifies(*indexDefs->GetIndexDef(i), c, TableColumnName(*c.column)))
                index = indexDefs->GetIndexDef(i);
        if (index != nullptr)
            served.push_back({c, index});
    }
    std::vector<TQLMExprNode*> chosen;
    for (const TServedComparison& candidate : served) {
        const TColumnComparison& c = candidate.c;
        if (c.comparison->NullAware() && !IsLowerBound(c.op) && !NullsExcluded(candidate, served))
            continue;
        const TQLMIndexDef* index = candidate.index;
        TQLMScanSearchCondition condition;
        condition.Kind = ScanKind(c.op, index->GetColumn(0).Descending);
        condition.KeyBuffer = MakeKeyBuffer(c);
        condition.KeyFieldCount = 1;
        condition.IndexID = index->ObjectID;
        // Recorded first, so that the key buffer is freed whatever happens next.
        taken.push_back({condition.KeyBuffer, c.comparison, &expression});
        conditions.Add(condition);
        chosen.push_back(c.comparison);
    }
    for (TQLMExprNode* comparison : chosen)
        expression.TakeOutConjunct(comparison);
}

std::unique_ptr<TQLMExpression>
IndexedConjuncts(TQLMExpression& condition, const TQLMIndexDefs& indexDefs,
                 const std::function<std::string(const TQLMExprNodeField&)>& tableColumn) {
    auto copies = std::make_unique<TQLMExpression>();
    for (TQLMExprNode* conjunct : condition.Conjuncts()) {
        TColumnComparison c;
        if (!AsColumnComparison(conjunct, c) || c.comparison->PartialCompare() ||
            c.op == eoNotEqual || !IndexServesComparison(c, false))
            continue;
        const std::string name = tableColumn(*c.column);
        bool served = false;
        for (int32_t i = 0; i < indexDefs.GetCount() && !served && !name.empty(); ++i)
            served = IndexQualifies(*indexDefs.GetIndexDef(i), c, name);
        if (!served)
            continue;
        auto column = std::make_unique<TQLMExprNodeField>("", name, nullptr);
        auto constant = std::make_unique<TQLMExprNodeConst>(c.constant->Result());
        // Without null awareness a copy also takes the rows whose column is
        // null, which the condition then rejects; so the index serves every
        // kind of comparison.
        const TQLMExprNodeComparison& original = *c.comparison;
        copies->AddCondition(std::make_unique<TQLMExprNodeComparison>(
            original.Operator(), original.CaseInsensitive(), false, false,
            c.columnOnLeft ? std::unique_ptr<TQLMExprNode>(std::move(column)) : std::move(constant),
            c.columnOnLeft ? std::unique_ptr<TQLMExprNode>(std::move(constant))
                           : std::move(column)));
    }
    if (copies->IsEmpty())
        return nullptr;
    return copies;
}

std::vector<TQLMKeyBound>
IndexableBounds(TQLMExpression& condition,
                const std::function<std::string(const TQLMExprNodeField&)>& tableColumn) {
    std::vector<TQLMKeyBound> bounds;
    for (TQLMExprNode* conjunct : condition.Conjuncts()) {
        TColumnComparison c;
        if (!AsColumnComparison(conjunct, c) || c.comparison->PartialCompare() ||
            c.op == eoNotEqual || c.constant->Result().IsNull() || !IndexServesComparison(c, false))
            continue;
        const std::string name = tableColumn(*c.column);
        if (name.empty())
            continue;
        auto value = std::make_shared<TQLMVariant>();
        value->Assign(c.constant->Result(), true);
        value->CastTo(c.column->BaseType());
        bounds.push_back({name, c.op, std::move(value), conjunct});
    }
    return bounds;
}

// Memo columns have no length limit, so only the text types count here.
bool HasUnsatisfiableEquality(TQLMExpression& expression) {
    for (TQLMExprNode* conjunct : expression.Conjuncts()) {
        TColumnComparison c;
        if (!AsColumnComparison(conjunct, c) || c.op != eoEqual || c.comparison->PartialCompare())
            continue;
        const int columnType = c.column->BaseType();
        const int32_t size = c.column->GetDataSize();
        if (columnType < bftChar || columnType > bftWideString || size <= 0)
            continue;
        const TQLMVariant& constant = c.constant->Result();
        if (constant.IsNull())
            continue;
        TQLMVariant text;
        text.Assign(constant, true);
        try {
            if (!text.IsStringType())
                text.CastTo(bftString);
        } catch (const EQLMException&) {
            continue;
        }
        if (TextLength(text) > size)
            return true;
    }
    return false;
}

bool TQLMExpression::HasUnsatisfiableEquality() {
    return ::HasUnsatisfiableEquality(*this);
}

void TQLMExpression::ExtractIndexConditions(const TQLMIndexDefs* indexDefs,
                                            TQLMScanSearchConditionArray& conditions,
                                            TQLMExtractedConditionList& extracted) {
    ExtractScanConditions(*this, indexDefs, conditions, extracted);
}
