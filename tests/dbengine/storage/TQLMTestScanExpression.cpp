/*
 * Implements a scan condition as a flat list of column-operator-constant terms, and a record
 * passes only if every term holds. Terms come from Add and AddText by column name, or from the
 * foreign-key builders, which first clear the list and point fields_ at one cursor's columns.
 * ExtractIndexConditions turns equality or lower-bound terms on an index's first column into
 * search keys and marks them extracted, so Holds skips them from then on. RestoreCondition clears
 * that mark again. Operator codes are 1 equal, 2 less, 3 greater, 4 less-or-equal and 5
 * greater-or-equal; any other code means not-equal.
 */
#include "TQLMTestScanExpression.h"

#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMConstraintDefForeignKeyAction.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryManager.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

std::unique_ptr<TQLMScanExpression> TQLMTestScanExpression::Create() {
    return std::make_unique<TQLMTestScanExpression>();
}

void TQLMTestScanExpression::NotUsed() {
    // Throws unconditionally, so any path that ends here fails the running test.
    throw std::logic_error("not used by these tests");
}

int32_t TQLMTestScanExpression::FieldNo(const std::string& name) const {
    // An unknown name throws instead of yielding a negative index, so a misspelt column fails when
    // the condition is built rather than reading the wrong field.
    const int32_t fieldNo = fields_->IndexOfName(name);
    if (fieldNo < 0)
        throw std::logic_error("no column " + name);
    return fieldNo;
}

void TQLMTestScanExpression::AddTerm(int32_t fieldNo, uint8_t op, const TQLMVariant& value) {
    // Each term is heap-allocated so its address stays fixed while terms_ grows.
    // ExtractIndexConditions hands that address out as a TQLMExprNode pointer, and
    // RestoreCondition casts it back.
    auto term = std::make_unique<TTerm>();
    term->fieldNo = fieldNo;
    term->op = op;
    term->value = std::make_unique<TQLMVariant>();
    term->value->Assign(value, true);
    terms_.push_back(std::move(term));
}

// Returns *this so calls chain. For example, Add("Qty", 5, 10).Add("Qty", 2, 20) keeps the records
// with Qty >= 10 and Qty < 20.
TQLMTestScanExpression& TQLMTestScanExpression::Add(const std::string& fieldName, uint8_t op,
                                                    int32_t value) {
    TQLMVariant constant;
    constant.SetAsInteger(value);
    AddTerm(FieldNo(fieldName), op, constant);
    return *this;
}

TQLMTestScanExpression& TQLMTestScanExpression::AddText(const std::string& fieldName, uint8_t op,
                                                        const std::string& value) {
    TQLMVariant constant;
    constant.SetAsString(value);
    AddTerm(FieldNo(fieldName), op, constant);
    return *this;
}

int32_t TQLMTestScanExpression::ExtractedCount() const {
    // Counts the terms currently handed over to index conditions, for example 1 after one equality
    // was extracted and 0 again after RestoreCondition.
    return static_cast<int32_t>(
        std::count_if(terms_.begin(), terms_.end(), [](const auto& t) { return t->extracted; }));
}

bool TQLMTestScanExpression::Holds(const void* recordBuffer) const {
    for (const auto& term : terms_) {
        if (term->extracted)
            continue;
        // A null column or a null constant fails the term, so no comparison with null holds, not
        // even not-equal.
        if (IsNullBitSet(recordBuffer, term->fieldNo) || term->value->IsNull())
            return false;
        const TQLMFieldDef& field = *fields_->GetFieldDef(term->fieldNo);
        const int result =
            CompareValueBuffersEx(static_cast<const uint8_t*>(recordBuffer) + field.BufferOffset,
                                  term->value->Data(), field.DataType, term->value->DataType(),
                                  false, false, -1, false, field.FullSize, term->value->DataSize());
        // The comparison result is folded to -1, 0 or 1; any result other than crLess or crGreater
        // counts as equal.
        const int c = result == crLess ? -1 : result == crGreater ? 1 : 0;
        // For example, op 4 with a stored 5 and a constant 7 gives c = -1, so 5 <= 7 holds.
        const bool holds = term->op == 1   ? c == 0
                           : term->op == 2 ? c < 0
                           : term->op == 3 ? c > 0
                           : term->op == 4 ? c <= 0
                           : term->op == 5 ? c >= 0
                                           : c != 0;
        if (!holds)
            return false;
    }
    return true;
}

bool TQLMTestScanExpression::RecordPasses() {
    // Evaluates all non-extracted terms against the buffer held in record_.
    return Holds(record_);
}

bool TQLMTestScanExpression::HasUnsatisfiableEquality() {
    // Extracted terms are checked too. For example, an equality with 'ABCDEFG' on a string column
    // of Size 5 can never match, so the condition is reported as unsatisfiable.
    for (const auto& term : terms_) {
        const TQLMFieldDef& field = *fields_->GetFieldDef(term->fieldNo);
        if (term->op == 1 && IsStringBaseFieldType(field.DataType) && term->value->IsStringType() &&
            term->value->GetStringLength() > field.Size)
            return true;
    }
    return false;
}

void TQLMTestScanExpression::ExtractIndexConditions(const TQLMIndexDefs* indexDefs,
                                                    TQLMScanSearchConditionArray& conditions,
                                                    TQLMExtractedConditionList& extracted) {
    const TQLMFieldDef& last = *fields_->GetFieldDef(fields_->GetCount() - 1);
    // Each key buffer is sized like a record buffer plus QLMRecordIDSize and one byte. For
    // example, a last column at offset 20 with FullSize 8 and a record ID size of 8 gives 37
    // bytes.
    const int32_t size = last.BufferOffset + last.FullSize + QLMRecordIDSize + 1;
    for (const auto& term : terms_) {
        // Nulls sort first in an index: an upper bound alone would let them in.
        const bool lowerOrEqual = term->op == 1 || term->op == 3 || term->op == 5;
        if (term->extracted || !lowerOrEqual || term->value->IsNull())
            continue;
        const TQLMFieldDef& field = *fields_->GetFieldDef(term->fieldNo);
        const TQLMIndexDef* index = nullptr;
        // Takes the first index whose leading column matches the term's column, compared in upper
        // case; the index's later columns are ignored.
        for (int32_t i = 0; i < indexDefs->GetCount() && !index; ++i) {
            const TQLMIndexDef& candidate = *indexDefs->GetIndexDef(i);
            if (TQLMCollation::UpperCase(candidate.GetColumn(0).FieldName) ==
                TQLMCollation::UpperCase(field.Name))
                index = &candidate;
        }
        // A term with no matching index stays unextracted, and Holds checks it.
        if (!index)
            continue;
        void* key = MemoryManager().GetMem(size);
        // The key starts zeroed with every null bit set, so after SetNullBit below only the term's
        // column reads as non-null.
        std::memset(key, 0, static_cast<size_t>(size));
        std::memset(key, 0xFF, static_cast<size_t>(NullBitmapSize(fields_->GetCount())));
        // The constant is converted to the column's type so the key bytes follow the record
        // layout. The copy is capped at FullSize so a longer value cannot spill into the next
        // column.
        TQLMMemoryBlock value = ConvertDataBuffer(term->value->Data(), term->value->DataSize(),
                                                  term->value->DataType(), field.DataType);
        std::memcpy(static_cast<uint8_t*>(key) + field.BufferOffset, value.Get(),
                    static_cast<size_t>(std::min(value.Size(), field.FullSize)));
        SetNullBit(key, term->fieldNo, false);
        TQLMScanSearchCondition condition;
        // The term's operator code is passed through unchanged as the condition kind.
        condition.Kind = term->op;
        condition.KeyBuffer = key;
        condition.KeyFieldCount = 1;
        condition.IndexID = index->ObjectID;
        conditions.Add(condition);
        // Keeps the key and the term pointer together so RestoreCondition can later clear this
        // term's mark.
        extracted.push_back({key, reinterpret_cast<TQLMExprNode*>(term.get()), this});
        term->extracted = true;
    }
}

void TQLMTestScanExpression::RestoreCondition(TQLMExprNode* comparison) {
    // The node must come from this object's ExtractIndexConditions, because any other pointer
    // would be reinterpreted as a term.
    reinterpret_cast<TTerm*>(comparison)->extracted = false;
}

// Builds equality terms on the referenced table's key columns from the referencing cursor's
// current foreign-key values, pairing columns by position up to the shorter list. A null value
// adds no term: with FK (A, B) and B null, only the first key column must equal A.
void TQLMTestScanExpression::BuildParentKeyCondition(
    TQLMCursor* referenced, TQLMCursor* referencing, const TQLMIndexDef& keyIndex,
    const TQLMConstraintDefForeignKeyAction& foreignKey) {
    terms_.clear();
    // fields_ must be switched before AddTerm, because FieldNo resolves names against it.
    fields_ = referenced->FieldDefs.get();
    const size_t count =
        std::min(foreignKey.Columns.size(), static_cast<size_t>(keyIndex.GetColumnCount()));
    for (size_t i = 0; i < count; ++i) {
        TQLMVariant value;
        referencing->GetFieldValue(
            value, referencing->FieldDefs->IndexOfName(foreignKey.Columns[i].Name), true, true);
        if (!value.IsNull())
            AddTerm(FieldNo(keyIndex.GetColumn(static_cast<int32_t>(i)).FieldName), 1, value);
    }
}

// Mirrors the parent condition: it reads key column values from the referenced cursor and matches
// them against the referencing table's foreign-key columns, skipping nulls.
void TQLMTestScanExpression::BuildChildKeyCondition(
    TQLMCursor* referencing, TQLMCursor* referenced, const TQLMIndexDef& keyIndex,
    const TQLMConstraintDefForeignKeyAction& foreignKey) {
    terms_.clear();
    fields_ = referencing->FieldDefs.get();
    const size_t count =
        std::min(foreignKey.Columns.size(), static_cast<size_t>(keyIndex.GetColumnCount()));
    for (size_t i = 0; i < count; ++i) {
        TQLMVariant value;
        referenced->GetFieldValue(value,
                                  referenced->FieldDefs->IndexOfName(
                                      keyIndex.GetColumn(static_cast<int32_t>(i)).FieldName),
                                  true, true);
        if (!value.IsNull())
            AddTerm(FieldNo(foreignKey.Columns[i].Name), 1, value);
    }
}
