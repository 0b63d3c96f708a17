/*
 * Keeps a table's sequence definitions. Every item it creates is a TQLMSequenceDef, and CheckItem
 * refuses any other kind with EQLMInvalidCast, so the typed getters can downcast with static_cast.
 */
#include "dbengine/base/TQLMSequenceDefs.h"

TQLMMetaObjectDef* TQLMSequenceDefs::InternalAddCreated() {
    return AddOwnItem(std::make_unique<TQLMSequenceDef>());
}

TQLMSequenceDef* TQLMSequenceDefs::GetSequenceDef(int32_t index) const {
    return static_cast<TQLMSequenceDef*>(GetItem(index));
}

TQLMSequenceDef* TQLMSequenceDefs::AddSequenceDef() {
    return static_cast<TQLMSequenceDef*>(InternalAddCreated());
}

void TQLMSequenceDefs::CheckItem(const TQLMMetaObjectDef& definition) const {
    if (!dynamic_cast<const TQLMSequenceDef*>(&definition))
        throw EQLMInvalidCast("Invalid class typecast");
}
