/*
 * Fills a freshly nulled record buffer with column defaults and, for new records, autoincrement
 * values drawn from the sequence manager, and streams the column definitions with the manager's
 * Version stamped on them first. ApplyDefaults walks the columns in definition order, converts a
 * default of another type on a temporary copy, writes it at the column's buffer offset and clears
 * that column's null bit.
 */
#include "dbengine/storage/TQLMBaseFieldManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"

#include <algorithm>
#include <cstring>

namespace {

// The default value in the column's own type, cut to the column's size with
// a text's terminator kept.
void CopyDefaultValue(const TQLMFieldDef& field, uint8_t* destination) {
    // A default of another type is cast on a local copy, so the stored definition keeps its own
    // type.
    const TQLMVariant* value = &field.DefaultValue;
    TQLMVariant converted;
    if (value->DataType() != field.DataType) {
        converted.Assign(*value);
        converted.CastTo(field.DataType);
        value = &converted;
    }
    const auto size = static_cast<size_t>(field.FullSize);
    // Zeroing the whole slot first pads a short value and leaves a null default as all zero bytes.
    std::memset(destination, 0, size);
    if (value->IsNull())
        return;
    size_t count = std::min(size, static_cast<size_t>(value->DataSize()));
    std::memcpy(destination, value->Data(), count);
    const bool wide = field.DataType == bftWideChar || field.DataType == bftWideString;
    const bool text = wide || field.DataType == bftChar || field.DataType == bftString;
    const size_t terminator = wide ? 2 : 1;
    // When the value filled the whole slot, its last one (narrow) or two (wide) bytes become the
    // terminator: 10 bytes of text in a 10-byte string column keep 9 characters.
    if (text && count == size && size >= terminator)
        std::memset(destination + size - terminator, 0, terminator);
}

} // namespace

TQLMBaseFieldManager::TQLMBaseFieldManager(TQLMBaseSequenceManager* sequenceManager)
    : sequenceManager_(sequenceManager) {}

void TQLMBaseFieldManager::LoadFromStream(TQLMStream& stream) {
    // Set before every load and save, so the definitions use the layout of the manager's current
    // Version.
    fieldDefs_.FormatVersion = Version;
    fieldDefs_.LoadFromStream(stream);
}

void TQLMBaseFieldManager::SaveToStream(TQLMStream& stream) {
    fieldDefs_.FormatVersion = Version;
    fieldDefs_.SaveToStream(stream);
}

void TQLMBaseFieldManager::ApplyDefaults(TQLMBaseSession* session, void* recordBuffer,
                                         bool newRecord) {
    // With neither flag set no column needs a value, so the loop is skipped.
    if (!fieldDefs_.HasDefaultValues && !fieldDefs_.HasAutoincFields)
        return;
    auto* record = static_cast<uint8_t*>(recordBuffer);
    for (int32_t i = 0; i < fieldDefs_.GetCount(); ++i) {
        const TQLMFieldDef& field = *fieldDefs_.GetFieldDef(i);
        uint8_t* slot = record + field.BufferOffset;
        if (!field.DefaultValue.IsNull() && !IsBLOBBaseFieldType(field.DataType)) {
            CopyDefaultValue(field, slot);
            SetNullBit(record, i, false);
        }
        // Runs after the default copy, so an autoincrement column that also has a default ends
        // with the sequence value.
        if (newRecord && IsAutoincAdvancedFieldType(field.AdvancedType)) {
            if (!sequenceManager_)
                throw EQLMException(20083, "Nil pointer occured");
            int64_t value = sequenceManager_->GetNextValue(session, field.SequenceObjectID);
            // Copies the first min(8, FullSize) bytes of the 64-bit value: 4 bytes for a 4-byte
            // column.
            std::memcpy(slot, &value, std::min(sizeof value, static_cast<size_t>(field.FullSize)));
            SetNullBit(record, i, false);
        }
    }
}
