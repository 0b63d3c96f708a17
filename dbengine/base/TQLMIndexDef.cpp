/*
 * Copies, reads and writes one index definition, and guards access to its key columns by range
 * checks. Loading and saving each handle the base class first, then kind, flags, column count,
 * root page and the columns in that order, so the two methods must change together.
 */
#include "dbengine/base/TQLMIndexDef.h"

#include "dbengine/base/QLMDefStreamIO.h"

// The type is checked before anything is copied, so a wrong source leaves this definition
// untouched. NotStored is copied here even though streams never carry it.
void TQLMIndexDef::Assign(const TQLMMetaObjectDef& source) {
    auto* index = dynamic_cast<const TQLMIndexDef*>(&source);
    if (!index)
        throw EQLMInvalidCast("Invalid class typecast");
    TQLMMetaObjectDef::Assign(source);
    Kind = index->Kind;
    Unique = index->Unique;
    Primary = index->Primary;
    RootPageNo = index->RootPageNo;
    NotStored = index->NotStored;
    columns_ = index->columns_;
}

void TQLMIndexDef::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDef::LoadFromStream(stream);
    Kind = ReadDefByte(stream, 10349);
    Unique = ReadDefByte(stream, 10350) != 0;
    Primary = ReadDefByte(stream, 10351) != 0;
    int32_t count = ReadDefInt32(stream, 10352);
    RootPageNo = ReadDefInt32(stream, 10353);
    // NotStored is not in the stream, so every loaded index counts as stored.
    NotStored = false;
    // Columns are added as they are read, so a damaged count runs into the
    // end of the stream instead of allocating for it.
    columns_.clear();
    for (int32_t i = 0; i < count; ++i) {
        TQLMIndexColumn column;
        column.FieldName = ReadDefShortString(stream, 10358, 10359);
        column.Descending = ReadDefByte(stream, 10360) != 0;
        column.CaseInsensitive = ReadDefByte(stream, 10361) != 0;
        columns_.push_back(std::move(column));
    }
}

void TQLMIndexDef::SaveToStream(TQLMStream& stream) const {
    TQLMMetaObjectDef::SaveToStream(stream);
    WriteDefByte(stream, Kind, 10344);
    WriteDefByte(stream, Unique ? 1 : 0, 10345);
    WriteDefByte(stream, Primary ? 1 : 0, 10346);
    // The count written equals the number of columns that follow, which keeps the read loop in
    // LoadFromStream in step.
    WriteDefInt32(stream, GetColumnCount(), 10347);
    WriteDefInt32(stream, RootPageNo, 10348);
    for (const TQLMIndexColumn& column : columns_) {
        WriteDefShortString(stream, column.FieldName, 10354, 10355);
        WriteDefByte(stream, column.Descending ? 1 : 0, 10356);
        WriteDefByte(stream, column.CaseInsensitive ? 1 : 0, 10357);
    }
}

TQLMIndexColumn& TQLMIndexDef::GetColumn(int32_t index) {
    if (index < 0 || index >= GetColumnCount())
        RaiseDefRangeError();
    return columns_[index];
}

const TQLMIndexColumn& TQLMIndexDef::GetColumn(int32_t index) const {
    // The const form reuses the checked one, so both raise the same range error.
    return const_cast<TQLMIndexDef*>(this)->GetColumn(index);
}

void TQLMIndexDef::SetColumnCount(int32_t count) {
    if (count < 0)
        RaiseDefRangeError();
    // Growing adds columns with an empty name and both flags clear.
    columns_.resize(static_cast<size_t>(count));
}
