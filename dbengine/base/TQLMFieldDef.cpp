/*
 * Copies, streams and sizes one column definition. LoadFromStream and SaveToStream walk the same
 * sequence of values. StreamsBLOBSettings and the autoincrement advanced type switch optional
 * groups on and off, so the two methods must change together, and FormatVersion must be set before
 * either runs. CalcValueSize derives FullSize and StoredSize from DataType and Size after a load
 * or SetDataType. TypeNullDefault keeps a null default typed as the column.
 */
#include "dbengine/base/TQLMFieldDef.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDefStreamIO.h"
#include "dbengine/base/QLMFieldTypes.h"

#include <typeinfo>

void TQLMFieldDef::Assign(const TQLMMetaObjectDef& source) {
    // Lists copy their own items: the exact class is the common case.
    const auto* field = typeid(source) == typeid(TQLMFieldDef)
                            ? static_cast<const TQLMFieldDef*>(&source)
                            : dynamic_cast<const TQLMFieldDef*>(&source);
    // Throws before anything is copied, so a wrong-class source leaves this definition unchanged.
    if (!field)
        throw EQLMInvalidCast("Invalid class typecast");
    TQLMMetaObjectDef::Assign(source);
    DataType = field->DataType;
    AdvancedType = field->AdvancedType;
    Size = field->Size;
    StoredSize = field->StoredSize;
    FullSize = field->FullSize;
    StoredOffset = field->StoredOffset;
    BufferOffset = field->BufferOffset;
    SequenceObjectID = field->SequenceObjectID;
    DefaultValue.Assign(field->DefaultValue, true);
    BLOBCompressionAlgorithm = field->BLOBCompressionAlgorithm;
    BLOBCompressionMode = field->BLOBCompressionMode;
    BLOBBlockSize = field->BLOBBlockSize;
    AutoincIncrement = field->AutoincIncrement;
    AutoincInitialValue = field->AutoincInitialValue;
    AutoincMinValue = field->AutoincMinValue;
    AutoincMaxValue = field->AutoincMaxValue;
    AutoincCycled = field->AutoincCycled;
}

bool TQLMFieldDef::StreamsBLOBSettings() const {
    // Depends on DataType and FormatVersion. With a String column, version 2.0 skips the BLOB
    // settings and 4.04 streams them.
    if (IsBLOBBaseFieldType(DataType))
        return true;
    // The version is compared as the 80-bit constant, as stored files expect.
    return IsVarStringBaseFieldType(DataType) &&
           !(static_cast<long double>(FormatVersion) < 2.099L);
}

void TQLMFieldDef::TypeNullDefault() {
    if (DefaultValue.IsNull())
        DefaultValue.Clear(DataType);
}

void TQLMFieldDef::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDef::LoadFromStream(stream);
    DataType = ReadDefByte(stream, 10187);
    AdvancedType = ReadDefByte(stream, 10188);
    Size = ReadDefInt32(stream, 10189);
    // A damaged definition must not size record buffers past what they can
    // address.
    if (Size < 0 || Size > kLargestStoredSize)
        throw EQLMException::CreateFmt(11634, "Invalid field definition '%s' - size = %d",
                                       {Name, Size});
    // Autoincrement columns stream no default, so this leaves them a null default of the base
    // type. For other columns it is overwritten just below.
    DefaultValue.Clear(DataType);
    // Must follow the DataType read, because the test depends on it.
    if (StreamsBLOBSettings()) {
        BLOBCompressionAlgorithm = ReadDefByte(stream, 10192);
        BLOBCompressionMode = ReadDefByte(stream, 10193);
        BLOBBlockSize = ReadDefInt32(stream, 10194);
    }
    if (IsAutoincAdvancedFieldType(AdvancedType)) {
        SequenceObjectID = ReadDefInt32(stream, 10195);
        AutoincIncrement = ReadDefInt64(stream, 10690);
        AutoincInitialValue = ReadDefInt64(stream, 10691);
        AutoincMinValue = ReadDefInt64(stream, 10692);
        AutoincMaxValue = ReadDefInt64(stream, 10693);
        AutoincCycled = ReadDefByte(stream, 10694) != 0;
    } else {
        DefaultValue.LoadFromStream(stream);
        TypeNullDefault();
    }
    // Offsets are not set here; the owning list's CalcFieldOffsets places the column once every
    // size is known.
    CalcValueSize();
}

void TQLMFieldDef::SaveToStream(TQLMStream& stream) const {
    TQLMMetaObjectDef::SaveToStream(stream);
    WriteDefByte(stream, DataType, 10170);
    WriteDefByte(stream, AdvancedType, 10171);
    WriteDefInt32(stream, Size, 10172);
    if (StreamsBLOBSettings()) {
        WriteDefByte(stream, BLOBCompressionAlgorithm, 10175);
        WriteDefByte(stream, BLOBCompressionMode, 10176);
        WriteDefInt32(stream, BLOBBlockSize, 10177);
    }
    // No default value is written in this branch; the loader mirrors that and reads none.
    if (IsAutoincAdvancedFieldType(AdvancedType)) {
        WriteDefInt32(stream, SequenceObjectID, 10178);
        WriteDefInt64(stream, AutoincIncrement, 10685);
        WriteDefInt64(stream, AutoincInitialValue, 10686);
        WriteDefInt64(stream, AutoincMinValue, 10687);
        WriteDefInt64(stream, AutoincMaxValue, 10688);
        WriteDefByte(stream, AutoincCycled ? 1 : 0, 10689);
    } else {
        DefaultValue.SaveToStream(stream);
    }
}

void TQLMFieldDef::SetDataType(int advancedType, int32_t size) {
    int base = AdvancedToBaseFieldType(advancedType);
    // Base type 0 means the advanced type has no mapping; the throw comes before any member
    // changes.
    if (base == 0)
        throw EQLMException::CreateFmt(30007, "Unsuported data type '%s'",
                                       {AdvancedFieldTypeToName(advancedType)});
    AdvancedType = static_cast<uint8_t>(advancedType);
    DataType = static_cast<uint8_t>(base);
    Size = size;
    // Retypes a null default to the new base type so saved bytes match a reloaded definition.
    TypeNullDefault();
    CalcValueSize();
}

void TQLMFieldDef::CalcValueSize() {
    FullSize = GetValueSize(DataType, Size);
    bool referenced = IsBLOBBaseFieldType(DataType) || IsVarStringBaseFieldType(DataType);
    // A reference column's row takes 6 bytes whatever FullSize it has in the buffer.
    StoredSize = referenced ? 6 : FullSize;
}
