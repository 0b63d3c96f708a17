#pragma once

#include "dbengine/base/TQLMConstraintDefUnique.h"

// PRIMARY KEY: a UNIQUE key of type 0, with the same members and stream form.
class TQLMConstraintDefPrimary : public TQLMConstraintDefUnique {
public:
    TQLMConstraintDefPrimary() : TQLMConstraintDefUnique(ctPrimaryKey) {}
};
