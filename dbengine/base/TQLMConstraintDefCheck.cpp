/*
 * Copies, reads and writes a CHECK constraint: the common head, then the three references, then
 * the minimum and maximum values.
 */
#include "dbengine/base/TQLMConstraintDefCheck.h"

#include "dbengine/base/QLMDefStreamIO.h"

void TQLMConstraintDefCheck::Assign(const TQLMMetaObjectDef& source) {
    auto* check = dynamic_cast<const TQLMConstraintDefCheck*>(&source);
    if (!check)
        throw EQLMInvalidCast("Invalid class typecast");
    // The base Assign refuses a source of another constraint type and copies the head before any
    // member here changes.
    TQLMConstraintDef::Assign(source);
    Refs = check->Refs;
    MinValue.Assign(check->MinValue, true);
    MaxValue.Assign(check->MaxValue, true);
}

void TQLMConstraintDefCheck::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDef::LoadFromStream(stream);
    // All three object IDs come before any name, so the order of the two loops is part of the
    // stream form and SaveToStream must keep the same order.
    for (int i = 0; i < 3; ++i)
        Refs[i].ObjectID = ReadDefInt32(stream, 10230 + i);
    for (int i = 0; i < 3; ++i)
        Refs[i].Name = ReadDefCountedString(stream, false, 10233 + 2 * i, 10234 + 2 * i);
    MinValue.LoadFromStream(stream);
    MaxValue.LoadFromStream(stream);
}

void TQLMConstraintDefCheck::SaveToStream(TQLMStream& stream) const {
    TQLMMetaObjectDef::SaveToStream(stream);
    for (int i = 0; i < 3; ++i)
        WriteDefInt32(stream, Refs[i].ObjectID, 10227 + i);
    for (int i = 0; i < 3; ++i)
        WriteDefCountedString(stream, Refs[i].Name, false, 10221 + 2 * i, 10222 + 2 * i);
    MinValue.SaveToStream(stream);
    MaxValue.SaveToStream(stream);
}
