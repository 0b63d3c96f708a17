/*
 * Copies each field of another foreign key definition into this one; assigning a definition to
 * itself changes nothing.
 */
#include "dbengine/access/TQLMForeignKeyDef.h"

void TQLMForeignKeyDef::Assign(const TQLMForeignKeyDef& source) {
    if (&source == this)
        return;
    Name = source.Name;
    MatchOption = source.MatchOption;
    OnDeleteAction = source.OnDeleteAction;
    OnUpdateAction = source.OnUpdateAction;
    ReferencedTableName = source.ReferencedTableName;
    Columns = source.Columns;
}
