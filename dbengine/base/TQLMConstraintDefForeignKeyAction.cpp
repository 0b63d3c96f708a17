/*
 * Copies, reads and writes the foreign-key action record, which TQLMConstraintDefForeignKey reuses
 * unchanged: after the common head come both references as a long string plus an object ID, then
 * the ON DELETE, ON UPDATE and MATCH bytes, then the counted column list.
 */
#include "dbengine/base/TQLMConstraintDefForeignKeyAction.h"

#include "dbengine/base/QLMDefStreamIO.h"

void TQLMConstraintDefForeignKeyAction::Assign(const TQLMMetaObjectDef& source) {
    auto* action = dynamic_cast<const TQLMConstraintDefForeignKeyAction*>(&source);
    if (!action)
        throw EQLMInvalidCast("Invalid class typecast");
    // A foreign key also passes the cast above, because it derives from this class; the base check
    // on the type refuses it before any member is copied.
    TQLMConstraintDef::Assign(source);
    Refs = action->Refs;
    OnDeleteAction = action->OnDeleteAction;
    OnUpdateAction = action->OnUpdateAction;
    MatchOption = action->MatchOption;
    Columns = action->Columns;
}

void TQLMConstraintDefForeignKeyAction::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDef::LoadFromStream(stream);
    // Each reference is read as its name and then its ID, the same order SaveToStream writes, so
    // the two methods must change together.
    Refs[0].Name = ReadDefLongString(stream, 11398, 11399);
    Refs[0].ObjectID = ReadDefInt32(stream, 11400);
    Refs[1].Name = ReadDefLongString(stream, 11439, 11440);
    Refs[1].ObjectID = ReadDefInt32(stream, 11441);
    // Both actions are read before MATCH, matching the write order below rather than the order of
    // the members.
    OnDeleteAction = ReadDefByte(stream, 11402);
    OnUpdateAction = ReadDefByte(stream, 11403);
    MatchOption = ReadDefByte(stream, 11401);
    // A count of zero or less reads no columns and leaves the list empty.
    int32_t count = ReadDefInt32(stream, 11404);
    // Clearing first makes a load replace the columns instead of appending to them; if a read
    // throws partway, the columns read so far stay.
    Columns.clear();
    for (int32_t i = 0; i < count; ++i) {
        TQLMConstraintColumn column;
        column.FieldObjectID = ReadDefInt32(stream, 11405);
        column.Name = ReadDefLongString(stream, 11406, 11407);
        Columns.push_back(std::move(column));
    }
}

void TQLMConstraintDefForeignKeyAction::SaveToStream(TQLMStream& stream) const {
    TQLMMetaObjectDef::SaveToStream(stream);
    WriteDefLongString(stream, Refs[0].Name, 11408, 11409);
    WriteDefInt32(stream, Refs[0].ObjectID, 11410);
    WriteDefLongString(stream, Refs[1].Name, 11436, 11437);
    WriteDefInt32(stream, Refs[1].ObjectID, 11438);
    WriteDefByte(stream, OnDeleteAction, 11412);
    WriteDefByte(stream, OnUpdateAction, 11413);
    WriteDefByte(stream, MatchOption, 11411);
    WriteDefInt32(stream, static_cast<int32_t>(Columns.size()), 11414);
    for (const TQLMConstraintColumn& column : Columns) {
        WriteDefInt32(stream, column.FieldObjectID, 11415);
        WriteDefLongString(stream, column.Name, 11416, 11417);
    }
}
