/*
 * Evaluates LASTAUTOINC through a read-only table opened in the constructor. The constructor
 * checks the operator, opens the table, and requires the column in both the engine field
 * definitions and the table's fields; that column's advanced type later drives the cast in
 * GetValue. Each evaluation asks the table afresh, and the destructor closes it.
 */
#include "dbengine/sql/TQLMExprNodeSystem.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/sql/QLMExprOperators.h"

TQLMExprNodeSystem::TQLMExprNodeSystem(uint8_t op, const std::string& databaseName,
                                       const std::string& sessionName, const std::string& tableName,
                                       const std::string& columnName, bool inMemory)
    : TQLMExprNode(op, false, false), databaseName_(databaseName), sessionName_(sessionName),
      tableName_(tableName), columnName_(columnName), inMemory_(inMemory) {
    // Codes other than eoLastAutoinc are refused before any table is opened.
    if (op != eoLastAutoinc)
        throw EQLMException::CreateFmt(30338, "Unknown operator: '%s'", {ExprOperatorName(op)});
    table_ = std::make_unique<TQLMTable>(nullptr);
    table_->SetDatabaseName(databaseName_);
    table_->SetSessionName(sessionName_);
    table_->SetInMemory(inMemory_);
    table_->SetTableName(tableName_);
    table_->SetReadOnly(true);
    table_->Open();
    const TQLMFieldDef* field = table_->EngineFieldDefs().FindFieldDef(columnName_);
    // The column must be found both among the engine field definitions and among the table's
    // fields.
    if (field == nullptr || table_->FindField(columnName_) == nullptr)
        throw EQLMException::CreateFmt(30337, "Field '%s' not found", {columnName_});
    advancedType_ = field->AdvancedType;
}

TQLMExprNodeSystem::~TQLMExprNodeSystem() {
    // Close is called here only if the table object was created.
    if (table_)
        table_->Close();
}

TQLMVariant& TQLMExprNodeSystem::GetValue() {
    // The value is first set as a 64-bit integer.
    result_.Clear(0);
    result_.SetAsLargeInt(table_->GetLastAutoinc(columnName_));
    const int type = AdvancedToBaseFieldType(advancedType_);
    // It is then cast to the column's base type when that type is known and differs, so an INTEGER
    // column gives an INTEGER and not an int64.
    if (type != 0 && type != result_.DataType())
        result_.CastTo(type);
    return result_;
}
