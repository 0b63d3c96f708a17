/*
 * Creates a table component under `owner`, gives it its component name and file name, and fills
 * its field definitions from the field list text.
 */
#include "core/DeclareTable.h"

#include "core/FieldSpec.h"
#include "platform/paradox/TTable.h"

TTable* DeclareTable(TComponent* owner, const char* name, const char* tableName,
                     const char* fields) {
    TTable* table = TComponent::CreateOwned<TTable>(owner);
    table->SetName(name);
    table->SetTableName(tableName);
    AddFieldsFromSpec(table->FieldDefs(), fields);
    return table;
}
