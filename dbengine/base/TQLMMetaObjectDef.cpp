/*
 * Copies and streams the head that every definition shares. Assign also copies the reserved
 * fields, while the stream form holds only the name and the object ID.
 */
#include "dbengine/base/TQLMMetaObjectDef.h"

#include "dbengine/base/QLMDefStreamIO.h"

void TQLMMetaObjectDef::Assign(const TQLMMetaObjectDef& source) {
    Name = source.Name;
    ObjectID = source.ObjectID;
    ReservedText = source.ReservedText;
    ReservedInt = source.ReservedInt;
}

void TQLMMetaObjectDef::LoadFromStream(TQLMStream& stream) {
    Name = ReadDefShortString(stream, 10166, 10167);
    ObjectID = ReadDefInt32(stream, 10169);
}

void TQLMMetaObjectDef::SaveToStream(TQLMStream& stream) const {
    WriteDefShortString(stream, Name, 10164, 10165);
    WriteDefInt32(stream, ObjectID, 10168);
}
