/*
 * Moves one column's value between a record buffer and the caller's memory, taking offset, type
 * and size from the field list and nullness from the buffer's null bits. Both directions check the
 * buffer and the field number first. Text is zero-terminated and cut to fit, wide text is read by
 * address, a BLOB reports only whether it is null, and every other type is copied whole.
 */
#include "dbengine/storage/QLMFieldData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMFieldDefs.h"

#include <algorithm>
#include <cstring>

namespace {

// The caller picks the native error code, so a read reports a bad number as 10000 and a write as
// 10004.
const TQLMFieldDef& Field(int32_t fieldNo, const TQLMFieldDefs& fieldDefs, int32_t nativeError) {
    if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount())
        throw EQLMException::CreateFmt(nativeError,
                                       "Invalid field number - FieldNo = %d, FieldCount = %d",
                                       {fieldNo, fieldDefs.GetCount()});
    return *fieldDefs.GetFieldDef(fieldNo);
}

bool IsText(int type) {
    // Counts on the text types being numbered without a gap from bftChar to bftWideString.
    return type >= bftChar && type <= bftWideString;
}

bool IsWideText(int type) {
    return type == bftWideChar || type == bftWideString;
}

// Characters before the terminator, at most `limit`.
size_t TextLength(const uint8_t* text, size_t charSize, size_t limit) {
    // A character is the terminator only when all of its charSize bytes are zero, so a UTF-16
    // character with one zero byte (41 00) does not end the text.
    size_t count = 0;
    while (count < limit) {
        bool zero = true;
        for (size_t b = 0; b < charSize; ++b)
            zero = zero && text[count * charSize + b] == 0;
        if (zero)
            break;
        ++count;
    }
    return count;
}

} // namespace

bool ReadFieldData(int32_t fieldNo, const TQLMFieldDefs& fieldDefs, void* destination,
                   const void* recordBuffer) {
    if (!recordBuffer)
        throw EQLMException(10003, "Nil pointer occured");
    const TQLMFieldDef& field = Field(fieldNo, fieldDefs, 10000);
    // The null bit is tested before the destination, so a null column returns false even without a
    // destination.
    if (IsNullBitSet(recordBuffer, fieldNo))
        return false;
    if (!destination || IsBLOBBaseFieldType(field.DataType))
        return true;
    const auto* value = static_cast<const uint8_t*>(recordBuffer) + field.BufferOffset;
    if (IsWideText(field.DataType)) {
        const void* address = value;
        std::memcpy(destination, &address, sizeof address);
    } else if (IsText(field.DataType)) {
        // At most FullSize - 1 characters are copied, leaving room for the zero after them:
        // FullSize 11 copies up to 10 and writes the zero at index 10; a FullSize of 0 or less
        // copies nothing and writes only the zero.
        size_t length = TextLength(value, 1, static_cast<size_t>(std::max(field.FullSize - 1, 0)));
        std::memcpy(destination, value, length);
        static_cast<uint8_t*>(destination)[length] = 0;
    } else {
        std::memcpy(destination, value, static_cast<size_t>(field.FullSize));
    }
    return true;
}

void WriteFieldData(int32_t fieldNo, const TQLMFieldDefs& fieldDefs, const void* value,
                    void* recordBuffer) {
    if (!recordBuffer)
        throw EQLMException(10003, "Nil pointer occured");
    const TQLMFieldDef& field = Field(fieldNo, fieldDefs, 10004);
    if (!value) {
        SetNullBit(recordBuffer, fieldNo, true);
        return;
    }
    auto* slot = static_cast<uint8_t*>(recordBuffer) + field.BufferOffset;
    if (!IsText(field.DataType)) {
        // The value must hold FullSize bytes, as all of them are copied.
        std::memcpy(slot, value, static_cast<size_t>(field.FullSize));
        SetNullBit(recordBuffer, fieldNo, false);
        return;
    }
    const size_t charSize = IsWideText(field.DataType) ? 2 : 1;
    // A negative FullSize counts as no room at all.
    const size_t room = static_cast<size_t>(std::max(field.FullSize, 0));
    // A column too small for even a terminator stores null.
    if (room < charSize) {
        SetNullBit(recordBuffer, fieldNo, true);
        return;
    }
    // One character's room is kept for the terminator: a wide column of FullSize 10 holds 5
    // characters, so at most 4 are taken.
    const size_t maxLength = room / charSize - 1;
    const size_t length = TextLength(static_cast<const uint8_t*>(value), charSize, maxLength);
    if (length == 0) {
        SetNullBit(recordBuffer, fieldNo, true); // an empty text is stored as null
        return;
    }
    std::memcpy(slot, value, length * charSize);
    // The terminator goes right after the copied characters; bytes after it keep what they held.
    std::memset(slot + length * charSize, 0, charSize);
    // The null bit is cleared only after the value and its terminator are in place.
    SetNullBit(recordBuffer, fieldNo, false);
}
