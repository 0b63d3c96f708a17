/*
 * Copies, reads and writes a UNIQUE key, which TQLMConstraintDefPrimary reuses for PRIMARY KEY:
 * the common head, the three object IDs, the three counted names, then the column list with each
 * column's ID and name.
 */
#include "dbengine/base/TQLMConstraintDefUnique.h"

#include "dbengine/base/QLMDefStreamIO.h"

void TQLMConstraintDefUnique::Assign(const TQLMMetaObjectDef& source) {
    auto* unique = dynamic_cast<const TQLMConstraintDefUnique*>(&source);
    if (!unique)
        throw EQLMInvalidCast("Invalid class typecast");
    // A PRIMARY KEY source also passes the cast above, since it derives from this class; the base
    // check on the type refuses it, so UNIQUE and PRIMARY KEY items never copy into each other.
    TQLMConstraintDef::Assign(source);
    Refs = unique->Refs;
    Columns = unique->Columns;
}

void TQLMConstraintDefUnique::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDef::LoadFromStream(stream);
    Refs[0].ObjectID = ReadDefInt32(stream, 30303);
    Refs[1].ObjectID = ReadDefInt32(stream, 30304);
    Refs[2].ObjectID = ReadDefInt32(stream, 30317);
    // The flag is true here and false in NOT NULL and CHECK; it picks the counted form of the
    // name, and reading and writing must pass the same value.
    Refs[0].Name = ReadDefCountedString(stream, true, 30305, 30306);
    Refs[1].Name = ReadDefCountedString(stream, true, 30307, 30308);
    Refs[2].Name = ReadDefCountedString(stream, true, 30321, 30322);
    // A count of zero or less reads no columns.
    int32_t count = ReadDefInt32(stream, 30309);
    // Clearing first makes a load replace the columns; a read that throws partway leaves the
    // columns read so far.
    Columns.clear();
    for (int32_t i = 0; i < count; ++i) {
        TQLMConstraintColumn column;
        column.FieldObjectID = ReadDefInt32(stream, 30310);
        column.Name = ReadDefCountedString(stream, true, 30311, 30312);
        Columns.push_back(std::move(column));
    }
}

void TQLMConstraintDefUnique::SaveToStream(TQLMStream& stream) const {
    TQLMMetaObjectDef::SaveToStream(stream);
    WriteDefInt32(stream, Refs[0].ObjectID, 30313);
    WriteDefInt32(stream, Refs[1].ObjectID, 30314);
    WriteDefInt32(stream, Refs[2].ObjectID, 30318);
    WriteDefCountedString(stream, Refs[0].Name, true, 30315, 30316);
    WriteDefCountedString(stream, Refs[1].Name, true, 30317, 30318);
    WriteDefCountedString(stream, Refs[2].Name, true, 30323, 30324);
    WriteDefInt32(stream, static_cast<int32_t>(Columns.size()), 30319);
    for (const TQLMConstraintColumn& column : Columns) {
        WriteDefInt32(stream, column.FieldObjectID, 30320);
        WriteDefCountedString(stream, column.Name, true, 30321, 30322);
    }
}
