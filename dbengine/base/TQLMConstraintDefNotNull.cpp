/*
 * Copies, reads and writes a NOT NULL constraint: the common head, then the three object IDs, then
 * the three names in counted form.
 */
#include "dbengine/base/TQLMConstraintDefNotNull.h"

#include "dbengine/base/QLMDefStreamIO.h"

void TQLMConstraintDefNotNull::Assign(const TQLMMetaObjectDef& source) {
    auto* notNull = dynamic_cast<const TQLMConstraintDefNotNull*>(&source);
    if (!notNull)
        throw EQLMInvalidCast("Invalid class typecast");
    // The base Assign refuses a source of another constraint type and copies the head first.
    TQLMConstraintDef::Assign(source);
    Refs = notNull->Refs;
}

void TQLMConstraintDefNotNull::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDef::LoadFromStream(stream);
    // All the IDs come before any name; this order is the stream form, so SaveToStream writes in
    // the same order.
    for (int i = 0; i < 3; ++i)
        Refs[i].ObjectID = ReadDefInt32(stream, 10249 + i);
    for (int i = 0; i < 3; ++i)
        Refs[i].Name = ReadDefCountedString(stream, false, 10252 + 2 * i, 10253 + 2 * i);
}

void TQLMConstraintDefNotNull::SaveToStream(TQLMStream& stream) const {
    TQLMMetaObjectDef::SaveToStream(stream);
    for (int i = 0; i < 3; ++i)
        WriteDefInt32(stream, Refs[i].ObjectID, 10240 + i);
    for (int i = 0; i < 3; ++i)
        WriteDefCountedString(stream, Refs[i].Name, false, 10243 + 2 * i, 10244 + 2 * i);
}
