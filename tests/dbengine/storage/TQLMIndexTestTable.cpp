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
    fields.FieldDefs().CalcFieldOffsets();
    const int32_t count = fields.FieldDefs().GetCount();
    const TQLMFieldDef& last = Field(count - 1);
    recordSize_ = last.BufferOffset + last.FullSize + QLMRecordIDSize;
}

const TQLMFieldDef& TQLMIndexTestTable::Field(int32_t fieldNo) const {
    return *fields.FieldDefs().GetFieldDef(fieldNo);
}

TQLMMemoryBlock TQLMIndexTestTable::NewRecord() const {
    TQLMMemoryBlock record(recordSize_, true);
    for (int32_t i = 0; i < fields.FieldDefs().GetCount(); ++i)
        SetNullBit(record.Get(), i, true);
    return record;
}

void TQLMIndexTestTable::SetInt(void* record, int32_t fieldNo, int32_t value) const {
    std::memcpy(static_cast<uint8_t*>(record) + Field(fieldNo).BufferOffset, &value, 4);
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
    std::memcpy(slot, text.data(), std::min(text.size(), static_cast<size_t>(field.FullSize - 1)));
    SetNullBit(record, fieldNo, false);
}

void TQLMIndexTestTable::SetNull(void* record, int32_t fieldNo) const {
    SetNullBit(record, fieldNo, true);
}

uint64_t TQLMIndexTestTable::Order(const TQLMRecordID& id) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(id.PageNo)) << 16) | id.PageItemNo;
}

TQLMRecordID TQLMIndexTestTable::IDOf(uint64_t order) {
    return {static_cast<int32_t>(order >> 16), static_cast<uint16_t>(order & 0xFFFF)};
}

TQLMRecordID TQLMIndexTestTable::AddRow(const void* record) {
    // Several rows per page, so that record IDs differ in both parts.
    uint64_t n = nextRow_++;
    TQLMRecordID id{static_cast<int32_t>(n / 7), static_cast<uint16_t>(n % 7)};
    const auto* bytes = static_cast<const uint8_t*>(record);
    rows[Order(id)] = std::vector<uint8_t>(bytes, bytes + recordSize_);
    return id;
}

void TQLMIndexTestTable::RemoveRow(const TQLMRecordID& id) {
    rows.erase(Order(id));
}

void TQLMIndexTestTable::NavigateRecords(TQLMNavigationRequest& request) {
    ++navigations;
    auto found = rows.end();
    if (request.Mode == nmCurrent) {
        if (!request.FromStart && !request.FromEnd)
            found = rows.find(Order(request.RecordID));
    } else if (request.Mode == nmNext) {
        if (request.FromStart)
            found = rows.begin();
        else if (!request.FromEnd)
            found = rows.upper_bound(Order(request.RecordID));
        if (found == rows.end()) {
            request.Result = nrEOF;
            return;
        }
    } else {
        auto after = request.FromEnd ? rows.end() : rows.lower_bound(Order(request.RecordID));
        if (request.FromStart || after == rows.begin()) {
            request.Result = nrBOF;
            return;
        }
        found = std::prev(after);
    }
    if (found == rows.end()) {
        request.Result = nrNotApplicable;
        return;
    }
    request.RecordID = IDOf(found->first);
    std::memcpy(request.RecordBuffer, found->second.data(), found->second.size());
    request.FromStart = 0;
    request.FromEnd = 0;
    request.Result = nrFound;
}
