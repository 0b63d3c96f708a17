#pragma once

#include "dbengine/base/TQLMConstraintDefForeignKeyAction.h"

// FOREIGN KEY: the first reference is the referenced table, the second the
// partner foreign-key action in that table, the columns are the referencing
// columns. Members and stream form as the foreign-key action, type 1.
class TQLMConstraintDefForeignKey : public TQLMConstraintDefForeignKeyAction {
public:
    TQLMConstraintDefForeignKey() : TQLMConstraintDefForeignKeyAction(ctForeignKey) {}
};
