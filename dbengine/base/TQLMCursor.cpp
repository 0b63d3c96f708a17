/*
 * Implements the cursor's shared record-buffer work. Each field access resolves a TColumn,
 * checking the number against the visible or the table field list, then reads or writes the bytes
 * at the column's BufferOffset and its null bit. Text is copied up to a zero terminator and cut to
 * fit; other fixed columns are copied at FullSize. BLOB columns are read whole, through
 * ReadPlainBlob or else an OpenBlob stream closed by CloseBlob, and are refused by the value
 * setters. CalcRecordLayout derives sizes from a field list whose offsets are already computed;
 * the range and position methods only set state the table objects read.
 */
#include "dbengine/base/TQLMCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/base/TQLMVariant.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr const char* kInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";

// Formats the caller's native error with the bad number and the size of the list it was checked
// against.
[[noreturn]] void RaiseInvalidFieldNumber(int32_t nativeError, int32_t fieldNo, int32_t count) {
    throw EQLMException::CreateFmt(nativeError, kInvalidFieldNumber, {fieldNo, count});
}

// Each buffer-taking function calls this before touching the buffer, so a null buffer raises the
// caller's code instead of being dereferenced.
void CheckBuffer(const void* buffer, int32_t nativeError) {
    if (buffer == nullptr)
        throw EQLMException(nativeError, "Nil pointer occured");
}

bool IsTextType(int type) {
    return type == bftChar || type == bftString;
}
bool IsWideTextType(int type) {
    return type == bftWideChar || type == bftWideString;
}

// Adds with the compiler's overflow check, so a layout whose sizes pass INT32_MAX raises
// EQLMMathError rather than wrapping.
int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        throw EQLMMathError("Integer overflow");
    return sum;
}

// Copies zero-terminated text of `charSize`-byte characters into a column
// slot of `slotSize` bytes, cut so that the terminator always fits.
void CopyTextIntoSlot(uint8_t* slot, int32_t slotSize, const void* text, size_t charSize) {
    std::memset(slot, 0, static_cast<size_t>(slotSize));
    // Characters that fit; the loop copies at most room - 1 of them so the last character position
    // stays zero. Example: a 6-byte slot with charSize 2 holds 3, so at most 2 characters (4
    // bytes) are copied and bytes 4 and 5 stay zero.
    const size_t room = static_cast<size_t>(slotSize) / charSize;
    // A slot smaller than one character stays all zero.
    if (room == 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(text);
    size_t count = 0;
    while (count < room - 1) {
        // A character counts as the terminator only when all of its charSize bytes are zero, so a
        // wide character with one zero byte is still copied.
        bool terminator = true;
        for (size_t b = 0; b < charSize; ++b)
            terminator = terminator && bytes[count * charSize + b] == 0;
        if (terminator)
            break;
        ++count;
    }
    std::memcpy(slot, bytes, count * charSize);
}

} // namespace

// One resolved column: its place in the visible list, its place in the table field list, and the
// table definition that gives offset, size and type.
struct TQLMCursor::TColumn {
    int32_t visibleNo = -1; // -1: not among the visible columns
    int32_t tableNo = -1;
    const TQLMFieldDef* def = nullptr;
};

TQLMCursor::~TQLMCursor() = default;

TQLMCursor::TColumn TQLMCursor::VisibleColumn(int32_t fieldNo, int32_t nativeError) const {
    const int32_t count = GetVisibleFieldCount();
    if (fieldNo < 0 || fieldNo >= count)
        RaiseInvalidFieldNumber(nativeError, fieldNo, count);
    // Both numbers are checked here, so the lists are read without their
    // own checks: a field read per row costs no more than it must.
    TColumn column;
    column.visibleNo = fieldNo;
    // The visible entry maps to a table field number, which is then checked against the table list
    // with the same native error.
    column.tableNo = VisibleFieldDefs->FieldDefAt(fieldNo)->TableFieldNumber;
    // Without a table field list the count is 0, so any table number raises.
    const int32_t tableCount = FieldDefs ? FieldDefs->GetCount() : 0;
    if (column.tableNo < 0 || column.tableNo >= tableCount)
        RaiseInvalidFieldNumber(nativeError, column.tableNo, tableCount);
    column.def = FieldDefs->FieldDefAt(column.tableNo);
    return column;
}

TQLMCursor::TColumn TQLMCursor::Column(int32_t fieldNo, bool tableList, int32_t tableCode,
                                       int32_t visibleCode) const {
    if (!tableList)
        return VisibleColumn(fieldNo, visibleCode);
    const int32_t count = FieldDefs ? FieldDefs->GetCount() : 0;
    if (fieldNo < 0 || fieldNo >= count)
        RaiseInvalidFieldNumber(tableCode, fieldNo, count);
    TColumn column;
    column.tableNo = fieldNo;
    column.def = FieldDefs->GetFieldDef(fieldNo);
    // Only a BLOB is read through its place among the visible columns: a
    // search for the place of any other column would cost every row.
    if (!IsBLOBBaseFieldType(column.def->DataType))
        return column;
    // Linear search for the first visible entry mapped to this table field; when none matches,
    // visibleNo stays -1 and ReadBlobValue raises 11595.
    for (int32_t i = 0; i < GetVisibleFieldCount(); ++i)
        if (VisibleFieldDefs->GetFieldDef(i)->TableFieldNumber == fieldNo) {
            column.visibleNo = i;
            break;
        }
    return column;
}

void TQLMCursor::RenameField(const std::string& oldName, const std::string& newName) {
    // A cursor without a table field list reports every name as not found (30345).
    TQLMFieldDef* field = FieldDefs ? FieldDefs->FindFieldDef(oldName) : nullptr;
    if (field == nullptr)
        throw EQLMException::CreateFmt(30345, "Field '%s' not found", {oldName});
    const TQLMFieldDef* other = FieldDefs->FindFieldDef(newName);
    // Another column of that name; changing only the case of a name is fine.
    if (other != nullptr && other != field)
        throw EQLMException::CreateFmt(30346, "Cannot rename field '%s'. Field '%s' already exists",
                                       {oldName, newName});
    // The new name is cut to its first 255 characters.
    field->Name = newName.substr(0, 255);
}

void TQLMCursor::SetIndexName(const std::string& name) {
    IndexName = name;
    const TQLMIndexDef* index = IndexDefs ? IndexDefs->FindIndexDef(name) : nullptr;
    // An unknown name is still stored, but the ID -1 leaves IsIndexActive false.
    IndexObjectID = index != nullptr ? index->ObjectID : -1;
}

bool TQLMCursor::GetFieldData(int32_t fieldNo, void* destination, const void* recordBuffer) const {
    // The field number is checked before the buffer, so a bad number with a null buffer raises
    // 10005.
    const TColumn column = VisibleColumn(fieldNo, 10005);
    CheckBuffer(recordBuffer, 11596);
    // The null bit is indexed by the table field number, not the visible one.
    if (IsNullBitSet(recordBuffer, column.tableNo))
        return false;
    // A null destination only asks whether the column holds a value.
    if (destination == nullptr)
        return true;
    const TQLMFieldDef& def = *column.def;
    const auto* value = static_cast<const uint8_t*>(recordBuffer) + def.BufferOffset;
    if (IsTextType(def.DataType)) {
        // Reads at most FullSize - 1 bytes, so the copy plus its terminator never pass FullSize
        // bytes. Example: FullSize 10 holding three characters and a zero gives length 3 and
        // writes 4 bytes; ten non-zero bytes give length 9.
        const size_t length = strnlen(reinterpret_cast<const char*>(value),
                                      static_cast<size_t>(std::max(def.FullSize - 1, 0)));
        std::memcpy(destination, value, length);
        static_cast<char*>(destination)[length] = '\0';
    } else if (IsWideTextType(def.DataType)) {
        // Hands out the address of the slot itself, not its characters, so the pointer is usable
        // only while the record buffer is.
        const void* address = value;
        std::memcpy(destination, &address, sizeof address);
    } else {
        // The destination must hold FullSize bytes.
        std::memcpy(destination, value, static_cast<size_t>(def.FullSize));
    }
    return true;
}

void TQLMCursor::SetFieldData(int32_t fieldNo, const void* source, void* recordBuffer) const {
    const TColumn column = VisibleColumn(fieldNo, 10006);
    CheckBuffer(recordBuffer, 11597);
    // A null source only sets the null bit and leaves the slot's old bytes in place.
    if (source == nullptr) {
        SetNullBit(recordBuffer, column.tableNo, true);
        return;
    }
    const TQLMFieldDef& def = *column.def;
    auto* slot = static_cast<uint8_t*>(recordBuffer) + def.BufferOffset;
    // Text is cut by CopyTextIntoSlot; any other type copies FullSize bytes from source, which
    // must have that many.
    if (IsTextType(def.DataType))
        CopyTextIntoSlot(slot, def.FullSize, source, 1);
    else if (IsWideTextType(def.DataType))
        CopyTextIntoSlot(slot, def.FullSize, source, 2);
    else
        std::memcpy(slot, source, static_cast<size_t>(def.FullSize));
    // The null bit is cleared only after the bytes are written.
    SetNullBit(recordBuffer, column.tableNo, false);
}

void TQLMCursor::GetFieldValue(TQLMVariant& value, int32_t fieldNo, bool tableList, bool copy) {
    const TColumn column = Column(fieldNo, tableList, 10317, 10737);
    CheckBuffer(RecordBuffer, 11592);
    const TQLMFieldDef& def = *column.def;
    // A null column clears the value to the column's type, so the caller still sees which type it
    // is.
    if (IsNullBitSet(RecordBuffer, column.tableNo)) {
        value.Clear(def.DataType);
        return;
    }
    // BLOB data is not held in the record buffer, so it is read through the cursor's BLOB calls
    // instead of SetBuffer.
    if (IsBLOBBaseFieldType(def.DataType)) {
        ReadBlobValue(value, column);
        return;
    }
    value.SetBuffer(static_cast<uint8_t*>(RecordBuffer) + def.BufferOffset, def.FullSize,
                    def.DataType, copy);
}

void TQLMCursor::ReadStoredValue(TQLMVariant& value, int32_t tableNo, const void* recordBuffer,
                                 bool copy) const {
    const int32_t count = FieldDefs ? FieldDefs->GetCount() : 0;
    if (tableNo < 0 || tableNo >= count)
        RaiseInvalidFieldNumber(10317, tableNo, count);
    CheckBuffer(recordBuffer, 11592);
    const TQLMFieldDef& def = *FieldDefs->GetFieldDef(tableNo);
    if (IsNullBitSet(recordBuffer, tableNo)) {
        value.Clear(def.DataType);
        return;
    }
    // Unlike GetFieldValue, a BLOB column is not routed to ReadBlobValue; its record-buffer bytes
    // go to SetBuffer as they are.
    value.SetBuffer(static_cast<const uint8_t*>(recordBuffer) + def.BufferOffset, def.FullSize,
                    def.DataType, copy);
}

// Reads a whole BLOB into the value; the BLOB is closed on every path.
void TQLMCursor::ReadBlobValue(TQLMVariant& value, const TColumn& column) {
    const int type = column.def->DataType;
    // Only reached through a table-list GetFieldValue on a BLOB that no visible column maps to;
    // the BLOB calls take visible numbers.
    if (column.visibleNo < 0)
        throw EQLMException::CreateFmt(
            11595, "BLOB field is not among the visible fields, FieldNo = %d, TableName = %s",
            {column.tableNo, TableName});
    // Room for a zero terminator after the data: two bytes for a wide memo, one otherwise.
    const int32_t terminator = type == bftWideMemo ? 2 : 1;
    std::string plain;
    if (ReadPlainBlob(column.visibleNo, plain)) {
        value.Clear(type);
        // Keeps count + terminator within int32: with terminator 2 the largest accepted size is
        // 2147483645.
        if (plain.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - terminator))
            throw EQLMException::CreateFmt(11594, "BLOB value too large to read, size = %d",
                                           {static_cast<int64_t>(plain.size())});
        // An empty BLOB leaves the value cleared with no buffer.
        if (!plain.empty()) {
            const auto count = static_cast<int32_t>(plain.size());
            value.SetBufferSize(count + terminator);
            std::memcpy(value.Data(), plain.data(), plain.size());
            std::memset(static_cast<uint8_t*>(value.Data()) + count, 0,
                        static_cast<size_t>(terminator));
        }
        return;
    }
    // The plain read declined, so a stream is opened; a null stream is read as an empty value, and
    // CloseBlob is still called.
    TQLMStream* stream = OpenBlob(false, column.visibleNo, bomRead);
    try {
        value.Clear(type);
        const int64_t size = stream != nullptr ? stream->GetSize() : 0;
        if (size > std::numeric_limits<int32_t>::max() - terminator)
            throw EQLMException::CreateFmt(11594, "BLOB value too large to read, size = %d",
                                           {size});
        if (size > 0) {
            const auto count = static_cast<int32_t>(size);
            value.SetBufferSize(count + terminator);
            // Rewinds the stream before reading the whole size into the value's buffer.
            stream->SetPosition(0);
            ReadBufferExact(value.Data(), count, *stream, 11594);
            std::memset(static_cast<uint8_t*>(value.Data()) + count, 0,
                        static_cast<size_t>(terminator));
        }
    } catch (...) {
        // No partly filled value is left behind, and the column's streams are closed before the
        // error goes on.
        value.Clear(type);
        try {
            CloseBlob(column.visibleNo);
        } catch (...) {
            // The read's own error is the one worth reporting.
        }
        throw;
    }
    // On success CloseBlob runs outside the try, so its own error reaches the caller with the
    // value already filled.
    CloseBlob(column.visibleNo);
}

void TQLMCursor::SetFieldValue(const TQLMVariant& value, int32_t fieldNo, bool tableList,
                               void* recordBuffer) {
    const TColumn column = Column(fieldNo, tableList, 10318, 10738);
    // A null recordBuffer means the cursor's current RecordBuffer.
    void* buffer = recordBuffer != nullptr ? recordBuffer : RecordBuffer;
    CheckBuffer(buffer, 11593);
    WriteColumnValue(value, column, fieldNo, tableList, buffer);
}

bool TQLMCursor::SetNullFieldValue(const TQLMVariant& value, int32_t fieldNo, void* recordBuffer) {
    const TColumn column = VisibleColumn(fieldNo, 10005);
    CheckBuffer(recordBuffer, 11596);
    // The column already holds a value: nothing is written.
    if (!IsNullBitSet(recordBuffer, column.tableNo))
        return false;
    // Passes the visible list, so a BLOB column raises 11591.
    WriteColumnValue(value, column, fieldNo, false, recordBuffer);
    return true;
}

void TQLMCursor::WriteColumnValue(const TQLMVariant& value, const TColumn& column, int32_t fieldNo,
                                  bool tableList, void* buffer) {
    const TQLMFieldDef& def = *column.def;
    // A null value sets the null bit before the BLOB check, so nulling a BLOB column does not
    // raise; the slot bytes stay as they were.
    if (value.IsNull()) {
        SetNullBit(buffer, column.tableNo, true);
        return;
    }
    // Checked before the null bit changes, so a refused value leaves the
    // column as it was.
    if (IsBLOBBaseFieldType(def.DataType))
        throw EQLMException::CreateFmt(
            tableList ? 11589 : 11591,
            "Setting blob field value is not allowed in this method, FieldNo = %d, TableName = %s",
            {fieldNo, TableName});
    // A value of the field's own type goes in as it is, without a copy.
    std::optional<TQLMVariant> converted;
    const TQLMVariant* stored = &value;
    if (value.DataType() != def.DataType) {
        converted.emplace();
        // Casts a separate variant so the caller's value keeps its type.
        converted->Assign(value, true);
        converted->CastTo(def.DataType);
        // A value that casts to null stores null, as a null value would.
        if (converted->IsNull()) {
            SetNullBit(buffer, column.tableNo, true);
            return;
        }
        stored = &*converted;
    }
    auto* slot = static_cast<uint8_t*>(buffer) + def.BufferOffset;
    if (IsTextType(def.DataType)) {
        CopyTextIntoSlot(slot, def.FullSize, stored->Data(), 1);
    } else if (IsWideTextType(def.DataType)) {
        CopyTextIntoSlot(slot, def.FullSize, stored->Data(), 2);
    } else {
        // Zeros behind a value shorter than the column.
        if (stored->DataSize() < def.FullSize)
            std::memset(slot, 0, static_cast<size_t>(def.FullSize));
        std::memcpy(slot, stored->Data(),
                    static_cast<size_t>(std::min(stored->DataSize(), def.FullSize)));
    }
    SetNullBit(buffer, column.tableNo, false);
}

void TQLMCursor::InitKeyBuffer(void* buffer) {
    std::memset(buffer, 0, static_cast<size_t>(KeyBufferSize));
    // Defaults are not applied, so every key column starts null.
    InitRecordBuffer(buffer, false);
}

void TQLMCursor::CalcRecordLayout() {
    const int32_t count = FieldDefs ? FieldDefs->GetCount() : 0;
    // With no columns the data is just NullBitmapSize(0) bytes, and FirstFieldOffset is that size.
    int32_t dataSize = NullBitmapSize(count);
    FirstFieldOffset = dataSize;
    if (count > 0) {
        // Taken from the computed offsets rather than NullBitmapSize, so the layout follows what
        // CalcFieldOffsets produced.
        FirstFieldOffset = FieldDefs->GetFieldDef(0)->BufferOffset;
        const TQLMFieldDef& last = *FieldDefs->GetFieldDef(count - 1);
        // The last column is taken to end the data. Example: a last column at offset 20 of size 8
        // gives DataSize 28 and RecordIDOffset 28.
        dataSize = CheckedAdd(last.BufferOffset, last.FullSize);
    }
    DataSize = dataSize;
    RecordIDOffset = dataSize;
    KeyBufferSize = CheckedAdd(dataSize, static_cast<int32_t>(sizeof(TQLMKeyExtras)));
    // The record ID and bookmark flag follow the data; RecordBufferSize equals RecordSize here, so
    // no calculated area is counted.
    RecordSize = CheckedAdd(dataSize, QLMRecordIDSize + QLMBookmarkFlagSize);
    RecordBufferSize = RecordSize;
    CalcFieldsOffset = RecordSize;
    // A process-wide atomic counter: pre-increment gives 1 first, keeping 0 for no layout, and
    // concurrent layouts never get the same ID.
    static std::atomic<uint64_t> layouts{0};
    LayoutID = ++layouts;
}

void TQLMCursor::SetToBegin() noexcept {
    // Only the flags change; CurrentRecordID keeps its value.
    BeforeFirst = true;
    AfterLast = false;
}

void TQLMCursor::SetToEnd() noexcept {
    BeforeFirst = false;
    AfterLast = true;
}

void TQLMCursor::CancelRange() {
    // Null pointers make IsRangeSet false; the field counts and exclusive flags keep their old
    // values.
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    ResetRecordBitmap();
}

void TQLMCursor::SetRange(void* startKey, void* endKey, int32_t startKeyFieldCount,
                          int32_t endKeyFieldCount, bool startExclusive, bool endExclusive) {
    RangeStartKey = startKey;
    RangeEndKey = endKey;
    RangeStartKeyFieldCount = startKeyFieldCount;
    RangeEndKeyFieldCount = endKeyFieldCount;
    RangeStartExclusive = startExclusive;
    RangeEndExclusive = endExclusive;
    ResetRecordBitmap();
}

TQLMGetRecordResult TQLMCursor::SeekKeyRecord(int32_t searchKind) {
    return SeekKey(searchKind) ? GetRecord(grmCurrent) : grrEOF;
}

TQLMCursorPosition TQLMCursor::SavePositionRecord() const noexcept {
    TQLMCursorPosition position;
    // Flags are saved as 1 or 0; RestorePositionRecord takes any non-zero as set.
    position.BeforeFirst = BeforeFirst ? 1 : 0;
    position.AfterLast = AfterLast ? 1 : 0;
    position.RecordID = CurrentRecordID;
    return position;
}

void TQLMCursor::RestorePositionRecord(const TQLMCursorPosition& position) noexcept {
    BeforeFirst = position.BeforeFirst != 0;
    AfterLast = position.AfterLast != 0;
    CurrentRecordID = position.RecordID;
}
