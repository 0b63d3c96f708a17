/*
 * Builds an in-memory table for index tests. The constructor lays out fields from the columns and
 * derives the record size. The setters write into a record buffer at each field's offset and clear
 * its null bit. Rows live in a map keyed by TestRowOrder of their record ID, which NavigateRecords
 * walks while counting navigations.
 */
#include "TQLMIndexTestTable.h"

#include "dbengine/base/QLMRecordBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

TQLMIndexTestTable::TQLMIndexTestTable(const std::vector<TColumn>& columns, int32_t pageSize)
    : pages(pageSize) {
    for (const TColumn& column : columns) {
        TQLMFieldDef& field = *fields.FieldDefs().AddFieldDef();
        field.Name = column.Name;
        field.SetDataType(column.AdvancedType, column.Size);
        field.ObjectID = NextObjectID();
    }
    // Offsets must be computed before the last field's offset is read below.
    fields.FieldDefs().CalcFieldOffsets();
    const int32_t count = fields.FieldDefs().GetCount();
    const TQLMFieldDef& last = Field(count - 1);
    // Needs at least one column. The size is the end of the last field plus room for a record ID.
    recordSize_ = last.BufferOffset + last.FullSize + QLMRecordIDSize;
}

const TQLMFieldDef& TQLMIndexTestTable::Field(int32_t fieldNo) const {
    return *fields.FieldDefs().GetFieldDef(fieldNo);
}

TQLMMemoryBlock TQLMIndexTestTable::NewRecord() const {
    TQLMMemoryBlock record(recordSize_, true);
    // Every field starts null, and each setter clears the bit as it writes.
    for (int32_t i = 0; i < fields.FieldDefs().GetCount(); ++i)
        SetNullBit(record.Get(), i, true);
    return record;
}

void TQLMIndexTestTable::SetInt(void* record, int32_t fieldNo, int32_t value) const {
    std::memcpy(static_cast<uint8_t*>(record) + Field(fieldNo).BufferOffset, &value, 4);
    SetNullBit(record, fieldNo, false);
}

void TQLMIndexTestTable::SetLargeInt(void* record, int32_t fieldNo, int64_t value) const {
    std::memcpy(static_cast<uint8_t*>(record) + Field(fieldNo).BufferOffset, &value, 8);
    SetNullBit(record, fieldNo, false);
}

void TQLMIndexTestTable::SetDouble(void* record, int32_t fieldNo, double value) const {
    std::memcpy(static_cast<uint8_t*>(record) + Field(fieldNo).BufferOffset, &value, 8);
    SetNullBit(record, fieldNo, false);
}

void TQLMIndexTestTable::SetText(void* record, int32_t fieldNo, const std::string& text) const {
    const TQLMFieldDef& field = Field(fieldNo);
    uint8_t* slot = static_cast<uint8_t*>(record) + field.BufferOffset;
    std::memset(slot, 0, static_cast<size_t>(field.FullSize));
    // The slot is zeroed first and the text is cut to FullSize - 1 bytes, so a zero byte always
    // ends it: a field of 10 bytes holds at most 9 characters.
    std::memcpy(slot, text.data(), std::min(text.size(), static_cast<size_t>(field.FullSize - 1)));
    SetNullBit(record, fieldNo, false);
}

void TQLMIndexTestTable::SetNull(void* record, int32_t fieldNo) const {
    SetNullBit(record, fieldNo, true);
}

TQLMRecordID TQLMIndexTestTable::AddRow(const void* record) {
    // Several rows per page, so that record IDs differ in both parts.
    uint64_t n = nextRow_++;
    // Example: the ninth row added (n = 8) gets page 8 / 7 = 1, slot 8 % 7 = 1.
    TQLMRecordID id{static_cast<int32_t>(n / 7), static_cast<uint16_t>(n % 7)};
    const auto* bytes = static_cast<const uint8_t*>(record);
    // Stores a copy of recordSize_ bytes, and a row under the same key replaces the old one.
    rows[TestRowOrder(id)] = std::vector<uint8_t>(bytes, bytes + recordSize_);
    return id;
}

void TQLMIndexTestTable::RemoveRow(const TQLMRecordID& id) {
    rows.erase(TestRowOrder(id));
}

void TQLMIndexTestTable::NavigateRecords(TQLMNavigationRequest& request) {
    ++navigations;
    NavigateTestRows(rows, request);
}
