/*
 * A column reference is bound either to a cursor, where BindToCursor records the table field
 * number and its definition, or to a relational operator, where BindToAO records the operator's
 * column number. GetValue reads from a record buffer set with SetRecordBuffer, else from the
 * cursor's current buffer, and asks the bound operator only when there is no buffer at all.
 * ReadStoredInteger and IntegerColumn pick the buffer the same way, so the comparison fast path
 * reads the value GetValue would read. ResolveSelectListNames rewrites an unqualified alias into
 * the selected column's table and name.
 */
#include "dbengine/sql/TQLMExprNodeField.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMValueScope.h"
#include "dbengine/sql/TQLMRelationalOperator.h"
#include "dbengine/sql/TQLMSelectListItem.h"

namespace {

int32_t FindColumn(const TQLMFieldDefs* defs, const std::string& name) {
    // Without definitions no name can match, so the result is -1.
    return defs != nullptr ? defs->IndexOfName(name) : -1;
}

} // namespace

TQLMExprNodeField::TQLMExprNodeField(std::string tableName, std::string fieldName,
                                     TQLMCursor* cursor)
    : TQLMExprNode(0, false, false), tableName_(std::move(tableName)),
      fieldName_(std::move(fieldName)) {
    if (cursor != nullptr)
        BindToCursor(cursor);
}

void TQLMExprNodeField::BindToCursor(TQLMCursor* cursor) {
    if (cursor == nullptr)
        throw EQLMException(30202, "Value is Null");
    int32_t tableNo = FindColumn(cursor->FieldDefs.get(), fieldName_);
    // A name not found among the table fields is looked up among the shown fields and mapped to
    // its table field number.
    if (tableNo < 0) {
        // Shown columns may carry a display name of their own.
        const int32_t visibleNo = FindColumn(cursor->VisibleFieldDefs.get(), fieldName_);
        if (visibleNo >= 0)
            tableNo = cursor->VisibleFieldDefs->GetFieldDef(visibleNo)->TableFieldNumber;
    }
    // The range check also catches a shown definition whose table field number lies outside the
    // table's list.
    if (tableNo < 0 || !cursor->FieldDefs || tableNo >= cursor->FieldDefs->GetCount())
        throw EQLMException::CreateFmt(30115, "Field '%s' not found", {fieldName_});
    const TQLMFieldDef& def = *cursor->FieldDefs->GetFieldDef(tableNo);
    cursor_ = cursor;
    fieldNo_ = tableNo;
    offset_ = def.BufferOffset;
    advancedType_ = def.AdvancedType;
    baseType_ = def.DataType;
    size_ = def.Size;
}

int32_t TQLMExprNodeField::CountMatches(TQLMRelationalOperator* op) const {
    if (op == nullptr)
        return 0;
    // A null operator has no matching columns, so the count is 0.
    return op->FindField(fieldName_, tableName_, false, nullptr, true);
}

void TQLMExprNodeField::BindToAO(TQLMRelationalOperator* op) {
    std::vector<int32_t> columns;
    const int32_t count =
        op != nullptr ? op->FindField(fieldName_, tableName_, false, &columns, true) : 0;
    // A column selected twice is read by its copy too; one match of the name
    // binds to the first of its readers, the column itself.
    if (count != 1 || columns.empty())
        throw EQLMException::CreateFmt(30197, "Field '%s' not found",
                                       {tableName_ + "." + fieldName_});
    op_ = op;
    fieldNo_ = columns[0];
    advancedType_ = op->GetColumnDataType(fieldNo_);
    baseType_ = AdvancedToBaseFieldType(advancedType_);
    size_ = op->GetColumnSize(fieldNo_);
}

TQLMVariant& TQLMExprNodeField::GetValue() {
    // A buffer set through SetRecordBuffer takes precedence over the cursor's current record.
    void* buffer = recordBuffer_;
    if (buffer == nullptr && cursor_ != nullptr)
        buffer = cursor_->RecordBuffer;
    if (buffer != nullptr) {
        // The value of the row before keeps its block for this one: a scan
        // allocates nothing per row.
        try {
            ReadFromBuffer(buffer);
        } catch (...) {
            // The result is cleared before rethrowing, so a caller that catches the error never
            // sees a partly read value or one from the row before.
            result_.Clear(0);
            throw;
        }
        return result_;
    }
    if (op_ == nullptr) {
        result_.Clear(0);
        throw EQLMException(30196, "Dataset and AO not assigned");
    }
    // The operator sets the value or clears it, so the value of the row
    // before can lend its block.
    try {
        op_->GetColumnValue(result_, fieldNo_, true);
    } catch (...) {
        result_.Clear(0);
        throw;
    }
    return result_;
}

void TQLMExprNodeField::ReadFromBuffer(void* buffer) {
    if (cursor_ == nullptr)
        throw EQLMException(11300, "Nil pointer occured");
    // The null bit is checked first, and a null column gives an untyped null.
    if (IsNullBitSet(buffer, fieldNo_)) {
        result_.Clear(0);
        return;
    }
    // swap points the cursor's record buffer at `buffer` while GetFieldValue reads the field.
    TQLMValueScope swap(cursor_->RecordBuffer, buffer);
    cursor_->GetFieldValue(result_, fieldNo_, true, true);
}

bool TQLMExprNodeField::ReadStoredInteger(int64_t& value, bool& isNull) const {
    const void* buffer = recordBuffer_;
    if (buffer == nullptr && cursor_ != nullptr)
        buffer = cursor_->RecordBuffer;
    if (buffer == nullptr || cursor_ == nullptr || !cursor_->FieldDefs || fieldNo_ < 0 ||
        fieldNo_ >= cursor_->FieldDefs->GetCount())
        return false;
    const TQLMFieldDef& def = *cursor_->FieldDefs->GetFieldDef(fieldNo_);
    isNull = IsNullBitSet(buffer, fieldNo_);
    // A null counts as readable only for an integer column, so a null in any other column sends
    // the caller down the general path.
    if (isNull)
        return IsIntegerBaseType(def.DataType);
    // The value is read at the column's offset within the buffer, using the column's full stored
    // size.
    return ReadIntegerValue(static_cast<const uint8_t*>(buffer) + def.BufferOffset, def.DataType,
                            def.FullSize, value);
}

bool TQLMExprNodeField::IntegerColumn(TQLMColumnTest& test) const {
    // A reference bound to an operator gives no column test.
    if (cursor_ == nullptr || op_ != nullptr || !cursor_->FieldDefs || fieldNo_ < 0 ||
        fieldNo_ >= cursor_->FieldDefs->GetCount())
        return false;
    const TQLMFieldDef& def = *cursor_->FieldDefs->GetFieldDef(fieldNo_);
    const int32_t width = TQLMColumnTest::IntegerWidth(def.DataType);
    // A width of 0 marks a type that is not an integer, and a stored size below the width could
    // not hold the whole value.
    if (width == 0 || def.FullSize < width)
        return false;
    test.Column = fieldNo_;
    test.DataType = def.DataType;
    test.Size = def.FullSize;
    test.BufferOffset = def.BufferOffset;
    return true;
}

int TQLMExprNodeField::GetDataType() {
    // An advanced type of 0 means that neither bind has run.
    if (advancedType_ == 0)
        throw EQLMException(30284, "Cannot determine expression type");
    return advancedType_;
}

bool TQLMExprNodeField::RefersOnlyTo(TQLMRelationalOperator* op) {
    // Exactly one match is required, so a name that matches nothing or matches more than once does
    // not count.
    return CountMatches(op) == 1;
}

void TQLMExprNodeField::ResolveSelectListNames(const std::vector<TQLMSelectListItem>& items) {
    // Only unqualified names are resolved. For example, the name X with a select item t.a AS x
    // becomes table t, column a, since case is ignored.
    if (!tableName_.empty())
        return;
    for (const TQLMSelectListItem& item : items)
        if (item.IsPlainColumn() && !item.Alias.empty() &&
            TQLMCollation::SameUpperCase(item.Alias, fieldName_)) {
            fieldName_ = item.ColumnName;
            tableName_ = item.TableName;
            return;
        }
}
