#include "dbengine/base/TQLMConstraintDef.h"

void TQLMConstraintDef::Assign(const TQLMMetaObjectDef& source) {
    // The kinds are told apart by their type, so only the same kind fits.
    auto* constraint = dynamic_cast<const TQLMConstraintDef*>(&source);
    if (!constraint || constraint->type_ != type_)
        throw EQLMInvalidCast("Invalid class typecast");
    TQLMMetaObjectDef::Assign(source);
}
