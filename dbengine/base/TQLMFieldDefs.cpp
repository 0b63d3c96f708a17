/*
 * Holds a table's columns, creates each item as a TQLMFieldDef and streams the definitions after
 * the base list's head. Before each load or save it pushes the list's FormatVersion into every
 * definition, so version-dependent parts match. CalcFieldOffsets takes each column's sizes, so it
 * must run after their CalcValueSize.
 */
#include "dbengine/base/TQLMFieldDefs.h"

#include "dbengine/base/QLMFieldTypes.h"

TQLMMetaObjectDef* TQLMFieldDefs::InternalAddCreated() {
    return AddOwnItem(std::make_unique<TQLMFieldDef>());
}

void TQLMFieldDefs::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDefs::LoadFromStream(stream);
    // loadedCount_ comes from the head that the base load has just read.
    for (int32_t i = 0; i < loadedCount_; ++i) {
        auto definition = std::make_unique<TQLMFieldDef>();
        // Must precede the load: the definition's optional BLOB group depends on it.
        definition->FormatVersion = FormatVersion;
        definition->LoadFromStream(stream);
        Add(std::move(definition));
    }
}

void TQLMFieldDefs::SaveToStream(TQLMStream& stream) {
    TQLMMetaObjectDefs::SaveToStream(stream);
    for (int32_t i = 0; i < GetCount(); ++i) {
        GetFieldDef(i)->FormatVersion = FormatVersion;
        GetFieldDef(i)->SaveToStream(stream);
    }
}

TQLMFieldDef* TQLMFieldDefs::GetFieldDef(int32_t index) const {
    return static_cast<TQLMFieldDef*>(GetItem(index));
}

TQLMFieldDef* TQLMFieldDefs::AddFieldDef() {
    return static_cast<TQLMFieldDef*>(InternalAddCreated());
}

TQLMFieldDef* TQLMFieldDefs::FindFieldDef(const std::string& name) const {
    return static_cast<TQLMFieldDef*>(FindByName(name));
}

void TQLMFieldDefs::CalcFieldOffsets() {
    HasBLOBOrStringFields = false;
    HasAutoincFields = false;
    HasDefaultValues = false;
    // With 10 columns the bitmap takes 2 bytes and column 0 starts at offset 2; with no columns it
    // takes 0.
    int32_t bitmapSize = (GetCount() + 7) / 8;
    int32_t storedOffset = bitmapSize;
    int32_t bufferOffset = bitmapSize;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TQLMFieldDef& field = *GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.DataType) || IsVarStringBaseFieldType(field.DataType))
            HasBLOBOrStringFields = true;
        if (IsAutoincAdvancedFieldType(field.AdvancedType))
            HasAutoincFields = true;
        if (!field.DefaultValue.IsNull())
            HasDefaultValues = true;
        field.StoredOffset = storedOffset;
        field.BufferOffset = bufferOffset;
        // Example: after the 2-byte bitmap, a String column with StoredSize 6 and FullSize 20 puts
        // the next column at row offset 8 and buffer offset 22.
        storedOffset += field.StoredSize;
        bufferOffset += field.FullSize;
    }
}

void TQLMFieldDefs::CheckItem(const TQLMMetaObjectDef& definition) const {
    // dynamic_cast also accepts classes derived from TQLMFieldDef.
    if (!dynamic_cast<const TQLMFieldDef*>(&definition))
        throw EQLMInvalidCast("Invalid class typecast");
}
