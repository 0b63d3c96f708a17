#pragma once

class TComponent;
class TTable;

// A table component of a data module: owned by `owner`, named `name`, on the
// file `tableName`, its fields declared by `fields` (the field list text of
// FieldSpec.h) so that the table can be created where it is missing.
TTable* DeclareTable(TComponent* owner, const char* name, const char* tableName,
                     const char* fields);
