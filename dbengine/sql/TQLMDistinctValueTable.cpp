/*
 * Creates a temporary table with an unused random name and one indexed column, then opens it on
 * that index. Take searches the index for the value and appends it only when it is not found. The
 * destructor closes the table.
 */
#include "dbengine/sql/TQLMDistinctValueTable.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/sql/QLMAssignValueToField.h"

TQLMDistinctValueTable::TQLMDistinctValueTable(int advancedType, int32_t size)
    : table_(std::make_unique<TQLMTable>(nullptr)) {
    table_->SetTemporary(true);
    // Draws names until one names no existing table.
    do
        table_->SetTableName(MakeRandomName("TEMPORARY_TABLE_"));
    while (table_->Exists());
    // Going to the base type and back yields the advanced type that stands for that base type.
    const int type = BaseToAdvancedFieldType(AdvancedToBaseFieldType(advancedType));
    TQLMAdvFieldDef& field = *table_->AdvFieldDefs().Add();
    field.Name = "Expr";
    field.AdvancedType = static_cast<uint8_t>(type);
    // Only string and bytes columns take the size; every other type gets 0.
    field.Size = IsStringAdvancedFieldType(type) || IsBytesAdvancedFieldType(type) ? size : 0;
    table_->IndexDefs().Add("Index", "Expr", 0);
    table_->CreateTable();
    table_->Open();
    table_->SetIndexName("Index");
}

TQLMDistinctValueTable::~TQLMDistinctValueTable() {
    try {
        // Errors from closing are swallowed, because a destructor must not throw.
        table_->Close();
    } catch (...) {
        // A temporary table goes with its last cursor in any case.
    }
}

bool TQLMDistinctValueTable::Take(const TQLMVariant& value) {
    // An empty table skips the key search, so the first value is always appended.
    if (!table_->IsEmpty()) {
        table_->SetKey();
        AssignValueToField(&value, table_->Fields(0));
        if (table_->GotoKey())
            return false;
    }
    table_->Append();
    try {
        AssignValueToField(&value, table_->Fields(0));
        table_->Post();
    } catch (...) {
        // Cancel drops the half-made append, leaving the table ready to search again on the next
        // Take.
        table_->Cancel();
        throw;
    }
    return true;
}
