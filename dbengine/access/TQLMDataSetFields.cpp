// TQLMDataSet: field values between the core's values and the cursor's
// record buffer, BLOB values, and values as engine variants.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMExtended.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/TQLMRowBlobs.h"
#include "platform/rtl/FloatText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

template <class T>
T Load(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The text may sit at any byte of a record or BLOB buffer, so its units are
// copied out rather than read in place as char16_t.
std::string NarrowWide(const void* text, size_t maxChars) {
    const auto* bytes = static_cast<const uint8_t*>(text);
    std::u16string wide;
    for (size_t i = 0; i < maxChars; ++i) {
        const auto unit = Load<char16_t>(bytes + i * 2);
        if (unit == 0)
            break;
        wide.push_back(unit);
    }
    return TQLMCollation::Narrow(wide);
}

// A SINGLE takes the value the way it is written as text (15 significant
// digits) and read back, not the double's bits cut short.
float ToSingle(double value) {
    return std::strtof(FloatToStr(value).c_str(), nullptr);
}

std::string WideBytes(const std::string& text) {
    const std::u16string wide = TQLMCollation::Widen(text);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

// The codes are this dataset's own: a BLOB stream that ends before its size.
std::string ReadStream(TQLMStream* stream) {
    std::string bytes;
    if (stream == nullptr)
        return bytes;
    const int64_t size = stream->GetSize();
    if (size <= 0)
        return bytes;
    if (size > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(10109, "BLOB value too large to read, size = %d", {size});
    bytes.resize(static_cast<size_t>(size));
    stream->SetPosition(0);
    ReadBufferExact(bytes.data(), static_cast<int32_t>(size), *stream, 10109);
    return bytes;
}

// The few bytes of a narrow row's flags without a call: whole words where
// they fit.
void FillShort(uint8_t* bytes, int count, uint8_t value) {
    const uint32_t word = 0x01010101u * value;
    if (count >= 4) {
        std::memcpy(bytes, &word, 4);
        std::memcpy(bytes + count - 4, &word, 4);
    } else if (count >= 2) {
        std::memcpy(bytes, &word, 2);
        std::memcpy(bytes + count - 2, &word, 2);
    } else if (count == 1) {
        bytes[0] = value;
    }
}

void WriteStream(TQLMStream* stream, const std::string& bytes) {
    if (stream != nullptr && !bytes.empty())
        WriteBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), *stream, 10122);
}

} // namespace

const TQLMFieldDef& TQLMDataSet::VisibleDef(int fieldIndex) const {
    return *cursor_->VisibleFieldDefs->GetFieldDef(fieldIndex);
}

void TQLMDataSet::RememberBlobColumns(const TQLMFieldDefs& visible) {
    blobColumns_.assign(static_cast<size_t>(visible.GetCount()), 0);
    anyBlobColumn_ = false;
    for (int32_t i = 0; i < visible.GetCount(); ++i) {
        blobColumns_[i] = IsBLOBBaseFieldType(visible.GetFieldDef(i)->DataType) ? 1 : 0;
        anyBlobColumn_ = anyBlobColumn_ || blobColumns_[i] != 0;
    }
}

// Null when the cursor's visible columns are no longer the ones the fields
// were set up with.
const std::vector<uint8_t>* TQLMDataSet::KnownBlobColumns() const {
    const TQLMFieldDefs* visible = cursor_->VisibleFieldDefs.get();
    if (visible == nullptr || visible != visibleOfTableFor_ ||
        static_cast<int32_t>(blobColumns_.size()) != visible->GetCount())
        return nullptr;
    return &blobColumns_;
}

bool TQLMDataSet::IsBlobField(int fieldIndex) const {
    const std::vector<uint8_t>* known = KnownBlobColumns();
    if (known != nullptr && fieldIndex >= 0 && static_cast<size_t>(fieldIndex) < known->size())
        return (*known)[static_cast<size_t>(fieldIndex)] != 0;
    return IsBLOBBaseFieldType(VisibleDef(fieldIndex).DataType);
}

TRecordBuffer& TQLMDataSet::FieldBuffer() {
    return ActiveBuffer();
}

// ---- the record buffer and the core's values

TVariant TQLMDataSet::ReadNativeField(const std::string& native, int fieldIndex) const {
    const TQLMFieldDef& def = VisibleDef(fieldIndex);
    // A row read calls this once a column: columns that fit the stack buffer
    // (nearly all) are read without a heap allocation.
    const size_t size = static_cast<size_t>(std::max(def.FullSize, 16)) + 2;
    alignas(8) std::array<uint8_t, 256> local;
    std::vector<uint8_t> large;
    uint8_t* data = local.data();
    if (size > local.size()) {
        large.assign(size, 0);
        data = large.data();
    } else {
        std::memset(data, 0, size);
    }
    if (!cursor_->GetFieldData(fieldIndex, data, native.data()))
        return TVariant();
    const uint8_t* bytes = data;
    switch (def.DataType) {
    case bftChar:
    case bftString:
        return TVariant(std::string(reinterpret_cast<const char*>(bytes)));
    case bftWideChar:
    case bftWideString:
        return TVariant(
            NarrowWide(Load<const char16_t*>(bytes), static_cast<size_t>(def.FullSize / 2)));
    case bftSignedInt8:
        return TVariant(static_cast<long long>(Load<int8_t>(bytes)));
    case bftSignedInt16:
        return TVariant(static_cast<long long>(Load<int16_t>(bytes)));
    case bftSignedInt32:
        return TVariant(static_cast<long long>(Load<int32_t>(bytes)));
    case bftSignedInt64:
        return TVariant(static_cast<long long>(Load<int64_t>(bytes)));
    case bftUnsignedInt8:
        return TVariant(static_cast<long long>(Load<uint8_t>(bytes)));
    case bftUnsignedInt16:
        return TVariant(static_cast<long long>(Load<uint16_t>(bytes)));
    case bftUnsignedInt32:
        return TVariant(static_cast<long long>(Load<uint32_t>(bytes)));
    case bftSingle:
        return TVariant(static_cast<double>(Load<float>(bytes)));
    case bftFloat:
    case bftCurrency:
        return TVariant(Load<double>(bytes));
    case bftExtended:
        return TVariant(TQLMExtended::FromBytes(bytes).ToDouble());
    case bftDate:
        return TVariant(NativeDateToDateTime(Load<int32_t>(bytes)));
    case bftTime:
        return TVariant(NativeTimeToDateTime(Load<int32_t>(bytes)));
    case bftDateTime:
        return TVariant(NativeDateTimeToDateTime(Load<TQLMNativeDateTime>(bytes)));
    case bftLogical:
        return TVariant(Load<int16_t>(bytes) != 0);
    case bftBytes:
    case bftVarBytes:
        return TVariant(
            std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(def.FullSize)));
    default:
        return TVariant(); // BLOB columns are read through their streams
    }
}

void TQLMDataSet::ToEngineValue(const TVariant& value, int fieldIndex, TQLMVariant& result) const {
    const TQLMFieldDef& def = VisibleDef(fieldIndex);
    if (!value.IsNull() && IsIntegerBaseType(def.DataType)) {
        int64_t number = 0;
        try {
            number = value.AsInt64();
        } catch (...) {
            result.Clear(def.DataType);
            throw;
        }
        StoreEngineInteger(number, def.DataType, result);
        return;
    }
    result.Clear(def.DataType);
    if (value.IsNull())
        return;
    switch (def.DataType) {
    case bftChar:
    case bftString:
        result.SetAsString(value.AsString());
        break;
    case bftWideChar:
    case bftWideString:
        result.SetAsWideString(TQLMCollation::Widen(value.AsString()));
        break;
    case bftSingle:
        result.SetAsSingle(ToSingle(value.AsFloat()));
        return;
    case bftFloat:
        result.SetAsDouble(value.AsFloat());
        return;
    case bftCurrency:
        result.SetAsCurrency(value.AsFloat());
        return;
    case bftExtended:
        result.SetAsExtended(TQLMExtended::FromDouble(value.AsFloat()));
        return;
    case bftDate:
        result.SetAsDate(value.AsFloat());
        return;
    case bftTime:
        result.SetAsTime(value.AsFloat());
        return;
    case bftDateTime:
        result.SetAsDateTime(value.AsFloat());
        return;
    case bftLogical:
        result.SetAsBoolean(value.AsBoolean());
        return;
    case bftBytes:
    case bftVarBytes:
    case bftBlob:
    case bftMemo: {
        const std::string bytes = value.AsString();
        result.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), def.DataType, true);
        return;
    }
    case bftWideMemo: {
        const std::string bytes = WideBytes(value.AsString());
        result.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), def.DataType, true);
        return;
    }
    default:
        result.SetAsLargeInt(value.AsInt64());
        break;
    }
    // Integer and text values take the column's own type; a value that does
    // not fit raises here.
    result.CastTo(def.DataType);
}

void TQLMDataSet::StoreEngineInteger(int64_t number, int dataType, TQLMVariant& result) {
    // A value that fits goes into the block `result` kept from the value
    // before; otherwise the conversion below raises as it would.
    if (result.StoreIntegerAs(number, dataType))
        return;
    result.Clear(dataType);
    result.SetAsLargeInt(number);
    result.CastTo(dataType);
}

TVariant TQLMDataSet::FromEngineValue(const TQLMVariant& value) const {
    if (value.IsNull())
        return TVariant();
    switch (value.DataType()) {
    case bftChar:
    case bftString:
        return TVariant(value.GetAsString());
    case bftWideChar:
    case bftWideString:
        return TVariant(TQLMCollation::Narrow(value.GetAsWideString()));
    case bftSingle:
        return TVariant(static_cast<double>(value.GetAsSingle()));
    case bftFloat:
        return TVariant(value.GetAsDouble());
    case bftExtended:
        return TVariant(value.GetAsExtended().ToDouble());
    case bftCurrency:
        return TVariant(value.GetAsCurrency());
    case bftDate:
        return TVariant(value.GetAsDate());
    case bftTime:
        return TVariant(value.GetAsTime());
    case bftDateTime:
        return TVariant(value.GetAsDateTime());
    case bftLogical:
        return TVariant(value.GetAsBoolean());
    case bftBytes:
    case bftVarBytes:
    case bftBlob:
    case bftMemo:
        return TVariant(std::string(static_cast<const char*>(value.Data()),
                                    static_cast<size_t>(value.DataSize())));
    case bftWideMemo: {
        const auto chars = static_cast<size_t>(value.DataSize()) / 2;
        return TVariant(NarrowWide(value.Data(), chars));
    }
    default:
        return TVariant(static_cast<long long>(value.GetAsLargeInt()));
    }
}

void TQLMDataSet::WriteNativeField(std::string& native, int fieldIndex, const TVariant& value,
                                   TQLMVariant& scratch) {
    ToEngineValue(value, fieldIndex, scratch);
    cursor_->SetFieldValue(scratch, fieldIndex, false, native.data());
}

// The values stay in the row's bytes until a field asks for one: a statement
// reads its columns from the bytes, and most rows it reads are never shown
// field by field.
void TQLMDataSet::FillValues(TRecordBuffer& buffer) const {
    // The count asked for once: the lookup of known BLOB columns below asks
    // the same list.
    const TQLMFieldDefs* visible = cursor_->VisibleFieldDefs.get();
    const int count = visible != nullptr ? visible->GetCount() : 0;
    // A buffer that held a row of the same shape keeps its slots: only the
    // values a field took from it go back to null.
    if (buffer.Values.size() == static_cast<size_t>(count)) {
        for (TVariant& value : buffer.Values)
            if (!value.IsNull())
                value = TVariant();
    } else {
        buffer.Values.assign(static_cast<size_t>(count), TVariant());
    }
    if (buffer.Deferred.size() != static_cast<size_t>(count))
        buffer.Deferred.assign(static_cast<size_t>(count), TRecordBuffer::kDeferredValue);
    else if (count <= 8)
        FillShort(buffer.Deferred.data(), count, TRecordBuffer::kDeferredValue);
    else
        std::memset(buffer.Deferred.data(), TRecordBuffer::kDeferredValue, buffer.Deferred.size());
    const std::vector<uint8_t>* known = visible != nullptr && visible == visibleOfTableFor_ &&
                                                blobColumns_.size() == static_cast<size_t>(count)
                                            ? &blobColumns_
                                            : nullptr;
    // A row without BLOB columns has nothing more to look at.
    if (known != nullptr && !anyBlobColumn_)
        return;
    for (int i = 0; i < count; ++i) {
        if (known != nullptr ? (*known)[static_cast<size_t>(i)] != 0 : IsBlobField(i))
            buffer.Deferred[i] = cursor_->GetFieldData(i, nullptr, buffer.Native.data())
                                     ? TRecordBuffer::kDeferredBlob
                                     : 0;
    }
}

void TQLMDataSet::LoadValues(TRecordBuffer& buffer) const {
    FillValues(buffer);
    for (int i = 0; i < static_cast<int>(buffer.Values.size()); ++i) {
        if (buffer.Deferred[i] == TRecordBuffer::kDeferredValue) {
            buffer.Values[i] = ReadNativeField(buffer.Native, i);
            buffer.Deferred[i] = 0;
        }
    }
}

TVariant TQLMDataSet::InternalReadValue(const TRecordBuffer& buffer, int fieldIndex) {
    CheckCursor(10315);
    return ReadNativeField(buffer.Native, fieldIndex);
}

bool TQLMDataSet::InternalValueIsNull(const TRecordBuffer& buffer, int fieldIndex) {
    CheckCursor(10315);
    return NativeFieldIsNull(buffer.Native, fieldIndex);
}

// Writes the values that differ from the record buffer's, so that a column
// nobody changed keeps its stored bytes exactly.
void TQLMDataSet::StoreValues(TRecordBuffer& buffer) {
    if (buffer.Native.empty())
        return;
    const int count =
        std::min(cursor_->GetVisibleFieldCount(), static_cast<int>(buffer.Values.size()));
    // One engine value carries every field's conversion: making and freeing
    // one per field cost as much as the conversion.
    TQLMVariant scratch;
    for (int i = 0; i < count; ++i) {
        if (buffer.Deferred[i] || IsBlobField(i))
            continue;
        const TVariant& wanted = buffer.Values[i];
        if (!StoresValue(buffer.Native, i, wanted))
            WriteNativeField(buffer.Native, i, wanted, scratch);
    }
}

// ---- BLOB values

namespace {

// A string taken from its home for a while and given back, grown as it was
// used, when the scope ends.
struct TBorrowedString {
    std::string& home;
    std::string bytes = std::move(home);
    ~TBorrowedString() { home = std::move(bytes); }
};

} // namespace

// The cursor reads a BLOB of a buffer's row from a copy of the row's bytes,
// standing on the row, and goes back where it stood afterwards. The copy's
// string is the dataset's, so that reading every row's value allocates it
// once; a read within the read finds it taken and makes its own.
template <class Read>
void TQLMDataSet::OnBufferRow(const TRecordBuffer& buffer, Read&& read) {
    TQLMCursor& cursor = CheckCursor(10108);
    const TQLMCursorPosition saved = cursor.SavePositionRecord();
    const TCursorParking parking{*this};
    TBorrowedString scratch{blobRow_};
    scratch.bytes.assign(buffer.Native);
    cursor.RecordBuffer = scratch.bytes.data();
    PlaceCursorOn(BufferRecordID(buffer));
    try {
        read(cursor);
    } catch (...) {
        cursor.RestorePositionRecord(saved);
        throw;
    }
    cursor.RestorePositionRecord(saved);
}

std::string TQLMDataSet::ReadBlob(const TRecordBuffer& buffer, int fieldIndex) {
    std::string bytes;
    OnBufferRow(buffer, [&](TQLMCursor& cursor) {
        if (cursor.ReadPlainBlob(fieldIndex, bytes))
            return;
        TQLMStream* stream = cursor.OpenBlob(false, fieldIndex, bomRead);
        try {
            bytes = ReadStream(stream);
        } catch (...) {
            cursor.CloseBlob(fieldIndex);
            throw;
        }
        cursor.CloseBlob(fieldIndex);
    });
    if (VisibleDef(fieldIndex).DataType == bftWideMemo)
        return NarrowWide(bytes.data(), bytes.size() / 2);
    return bytes;
}

bool TQLMDataSet::ReadBrowsedBlob(int32_t fieldNo, std::string& bytes) {
    const uint8_t* row = BrowsedRowBytes();
    return row != nullptr && ReadRowBlob(fieldNo, row, bytes);
}

// A plain value is read from the row's bytes alone, which the read leaves
// as they are: the cursor looks at them where they stand, without a copy of
// them or a move to the row, and is parked afterwards.
template <typename TRead>
bool TQLMDataSet::ReadRowBlobWith(int32_t fieldNo, const uint8_t* row, const TRead& read) {
    const int index = VisibleIndexOf(fieldNo, true);
    if (index < 0 ||
        (VisibleDef(index).DataType != bftBlob && VisibleDef(index).DataType != bftMemo))
        return false;
    TQLMCursor& cursor = CheckCursor(10108);
    const TCursorParking parking{*this};
    cursor.RecordBuffer = const_cast<uint8_t*>(row);
    return read(cursor, index);
}

bool TQLMDataSet::ReadRowBlob(int32_t fieldNo, const uint8_t* row, std::string& bytes) {
    return ReadRowBlobReadWithRow(fieldNo, row, &bytes, nullptr) ||
           ReadRowBlobWith(fieldNo, row, [&](TQLMCursor& cursor, int32_t index) {
               return cursor.ReadPlainBlob(index, bytes);
           });
}

bool TQLMDataSet::ReadRowStoredBlob(int32_t fieldNo, const uint8_t* row, TQLMStoredBlob& value) {
    return ReadRowBlobReadWithRow(fieldNo, row, nullptr, &value) ||
           ReadRowBlobWith(fieldNo, row, [&](TQLMCursor& cursor, int32_t index) {
               return cursor.ReadStoredBlob(index, value);
           });
}

namespace {

// The value of the column of `row` as the row's load read it, where the
// switches let a walk take it; for `plain`, only a value stored
// uncompressed and whole.
const TQLMRowBlobs::TValue* ValueReadWithRow(const TQLMCursor* cursor, int32_t fieldNo,
                                             const uint8_t* row, bool plain) {
    TQLMRowBlobs* blobs = cursor != nullptr ? cursor->RowBlobs : nullptr;
    if (blobs == nullptr || !cursor->OpenBlobStreams.empty() ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::WholeBlobs) ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::HeldBlobReads))
        return nullptr;
    return blobs->Served(fieldNo, row, plain);
}

} // namespace

// A walk reads a value a row: the checks of the cursor's read that the
// value held passed when it was read are not made again. The value was
// read only for a plain BLOB or MEMO column that has blocks.
bool TQLMDataSet::ReadRowBlobReadWithRow(int32_t fieldNo, const uint8_t* row, std::string* plain,
                                         TQLMStoredBlob* stored) {
    if (plain != nullptr) {
        const std::optional<std::string_view> bytes = RowBlobReadWithRow(fieldNo, row);
        if (bytes)
            plain->assign(bytes->data(), bytes->size());
        return bytes.has_value();
    }
    const TQLMRowBlobs::TValue* value = ValueReadWithRow(cursor_, fieldNo, row, false);
    if (value == nullptr || !ShowsTableField(fieldNo))
        return false;
    stored->BlockCount = value->Tag;
    stored->UncompressedSize = value->FullLength;
    stored->Bytes.assign(value->Bytes());
    return true;
}

std::optional<std::string_view> TQLMDataSet::RowBlobReadWithRow(int32_t fieldNo,
                                                                const uint8_t* row) {
    const TQLMRowBlobs::TValue* value = ValueReadWithRow(cursor_, fieldNo, row, true);
    if (value == nullptr || !ShowsTableField(fieldNo))
        return std::nullopt;
    return value->Bytes().substr(0, static_cast<size_t>(std::max<int64_t>(value->FullLength, 0)));
}

std::string TQLMDataSet::InternalReadBlob(const TRecordBuffer& buffer, int fieldIndex) {
    return ReadBlob(buffer, fieldIndex);
}

void TQLMDataSet::WriteBlobs(TRecordBuffer& buffer, bool inserting) {
    const int count =
        std::min(cursor_->GetVisibleFieldCount(), static_cast<int>(buffer.Values.size()));
    for (int i = 0; i < count; ++i) {
        if (buffer.Deferred[i] || !IsBlobField(i))
            continue;
        const TVariant& value = buffer.Values[i];
        std::string bytes = value.IsNull() ? std::string() : value.AsString();
        if (VisibleDef(i).DataType == bftWideMemo)
            bytes = WideBytes(bytes);
        WriteBlob(buffer.Native.data(), i, bytes, inserting);
    }
}

void TQLMDataSet::WriteBlob(char* native, int fieldIndex, const std::string& bytes,
                            bool inserting) {
    cursor_->RecordBuffer = native;
    if (cursor_->WritePlainBlob(fieldIndex, bytes))
        return;
    TQLMStream* stream = cursor_->OpenBlob(inserting, fieldIndex, bomWrite);
    try {
        // Cutting marks the cursor's stream as changed, so that an empty
        // value replaces a stored one instead of leaving it in place.
        if (stream != nullptr)
            stream->SetSize(0);
        WriteStream(stream, bytes);
    } catch (...) {
        cursor_->CloseBlobs(true);
        throw;
    }
    cursor_->CloseBlob(fieldIndex);
}

// ---- values as engine variants

int TQLMDataSet::VisibleIndexOf(int32_t fieldNo, bool tableList) const {
    const int32_t visibleCount = cursor_->GetVisibleFieldCount();
    if (!tableList) {
        if (fieldNo < 0 || fieldNo >= visibleCount)
            throw EQLMException::CreateFmt(10737,
                                           "Invalid field number - FieldNo = %d, FieldCount = %d",
                                           {fieldNo, visibleCount});
        return fieldNo;
    }
    const int32_t tableCount = cursor_->FieldDefs ? cursor_->FieldDefs->GetCount() : 0;
    if (fieldNo < 0 || fieldNo >= tableCount)
        throw EQLMException::CreateFmt(
            10317, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, tableCount});
    if (cursor_->VisibleFieldDefs.get() == visibleOfTableFor_ &&
        static_cast<int32_t>(visibleOfTable_.size()) == tableCount &&
        visibleCountAtOpen_ == visibleCount)
        return visibleOfTable_[fieldNo];
    for (int32_t i = 0; i < visibleCount; ++i)
        if (cursor_->VisibleFieldDefs->GetFieldDef(i)->TableFieldNumber == fieldNo)
            return i;
    return -1;
}

void TQLMDataSet::GetFieldValue(TQLMVariant& value, int32_t fieldNo, bool tableList, bool copy) {
    TQLMCursor& cursor = CheckCursor(10315);
    const int index = VisibleIndexOf(fieldNo, tableList);
    TRecordBuffer& buffer = FieldBuffer();
    if (buffer.Native.empty()) {
        value.Clear();
        return;
    }
    if (index >= 0 && IsBlobField(index)) {
        ToEngineValue(TDataSet::GetFieldValue(index), index, value);
        return;
    }
    // A browsed record's values are the ones read from its bytes: only an
    // edited one can hold values still to be written.
    if (State() != dsBrowse) {
        StoreValues(buffer);
    } else if (tableList && index >= 0) {
        // The column a statement reads row by row, straight from the bytes.
        cursor.ReadStoredValue(value, fieldNo, buffer.Native.data(), copy);
        return;
    }
    const TCursorParking parking{*this};
    cursor.RecordBuffer = buffer.Native.data();
    // A shown column is read by its place among the shown ones, which the
    // cursor finds without a search.
    if (index >= 0)
        cursor.GetFieldValue(value, index, false, copy);
    else
        cursor.GetFieldValue(value, fieldNo, tableList, copy);
}

const uint8_t* TQLMDataSet::BrowsedRowBytes() {
    if (cursor_ == nullptr || State() != dsBrowse || IsEmpty())
        return nullptr;
    const TRecordBuffer& buffer = FieldBuffer();
    if (buffer.Native.size() < static_cast<size_t>(cursor_->RecordSize))
        return nullptr;
    return reinterpret_cast<const uint8_t*>(buffer.Native.data());
}

void TQLMDataSet::KeyFieldRefused(const TField& field) const {
    throw EQLMException(20019, "Field " + field.DisplayName() + " is not in the current index");
}

void TQLMDataSet::NotEditingRefused() const {
    throw EQLMException(10007, "Dataset not in edit or insert mode");
}

void TQLMDataSet::SetFieldValue(const TQLMVariant& value, int32_t fieldNo, bool tableList) {
    TQLMCursor& cursor = CheckCursor(10316);
    const int index = VisibleIndexOf(fieldNo, tableList);
    if (index >= 0) {
        TDataSet::SetFieldValue(index, FromEngineValue(value));
        return;
    }
    if (State() != dsEdit && State() != dsInsert)
        NotEditingRefused();
    TRecordBuffer& buffer = FieldBuffer();
    cursor.SetFieldValue(value, fieldNo, true, buffer.Native.data());
}

bool TQLMDataSet::IsWideMemoField(const TField& field) const {
    if (cursor_ == nullptr)
        throw EQLMException(11233, "Nil pointer occured");
    const int32_t fieldNo = field.FieldNo() - 1;
    const int32_t count = cursor_->GetVisibleFieldCount();
    if (fieldNo < 0 || fieldNo >= count)
        throw EQLMException::CreateFmt(
            11234, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, count});
    return VisibleDef(fieldNo).AdvancedType == aftWideMemo;
}
