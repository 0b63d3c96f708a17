#pragma once

#include "dbengine/base/TQLMColumnTest.h"
#include "dbengine/sql/TQLMExprNode.h"

#include <string>

// A column reference. It reads the column from a record buffer of the
// cursor it is bound to (the cursor's current one unless a buffer was set),
// or from the current row of the relational operator it is bound to.
class TQLMExprNodeField : public TQLMExprNode {
public:
    // Binds to `cursor` at once when one is given.
    TQLMExprNodeField(std::string tableName, std::string fieldName, TQLMCursor* cursor);

    TQLMVariant& GetValue() override;
    // 30202 without cursor, 30115 for a column the cursor does not have.
    void BindToCursor(TQLMCursor* cursor) override;
    // 30197 unless the operator has exactly one matching column.
    void BindToAO(TQLMRelationalOperator* op) override;
    void SetRecordBuffer(void* recordBuffer) override { recordBuffer_ = recordBuffer; }
    // The column's advanced type; 30284 while unbound.
    int GetDataType() override;
    int32_t GetDataSize() override { return size_; }
    bool RefersOnlyTo(TQLMRelationalOperator* op) override;
    void ResolveSelectListNames(const std::vector<TQLMSelectListItem>& items) override;

    // How many columns of `op` match this reference.
    int32_t CountMatches(TQLMRelationalOperator* op) const;

    const std::string& TableName() const noexcept { return tableName_; }
    const std::string& FieldName() const noexcept { return fieldName_; }
    TQLMCursor* Cursor() const noexcept { return cursor_; }
    // The operator the reference is bound to; nullptr while unbound.
    TQLMRelationalOperator* Operator() const noexcept { return op_; }
    // In the cursor's table field list, or the operator's column; -1 while unbound.
    int32_t FieldNo() const noexcept { return fieldNo_; }
    int BaseType() const noexcept { return baseType_; }

    // The column's stored integer read straight from the record buffer
    // GetValue would read: false when GetValue would take another way (no
    // buffer, not an integer column), which the caller then takes; else
    // `isNull`, and `value` when not null.
    bool ReadStoredInteger(int64_t& value, bool& isNull) const;
    // Where and as what ReadStoredInteger reads the column, into `test`:
    // false unless it reads a column of an integer type of the cursor's
    // table (not of an operator) whole, for every row.
    bool IntegerColumn(TQLMColumnTest& test) const;

private:
    void ReadFromBuffer(void* buffer);

    TQLMCursor* cursor_ = nullptr;
    TQLMRelationalOperator* op_ = nullptr;
    void* recordBuffer_ = nullptr;
    std::string tableName_;
    std::string fieldName_;
    int32_t fieldNo_ = -1;
    int32_t offset_ = 0;
    int advancedType_ = 0;
    int baseType_ = 0;
    int32_t size_ = 0;
};
