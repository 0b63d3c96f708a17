/*
 * Keeps a test table in memory and drives it through the engine's cursor interface. Each row is
 * stored as its record-buffer bytes (null bits and columns), with BLOB values kept beside it by
 * table field number. Every navigation call rebuilds the visible row list: the text filter, then
 * the record-filter callback, then a stable sort on the chosen index's first column. The position
 * is held only as CurrentRecordID plus the BeforeFirst/AfterLast flags, so a row deleted or
 * filtered away makes current, next and prior reads fail. Edits run through RecordBuffer, where
 * PostRecord checks NOT NULL, stores the bytes and moves BLOB values staged by CloseBlob into the
 * row.
 */
#include "tests/dbengine/access/TQLMTestCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMConstraintDefNotNull.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMVariant.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace accesstest {

// Fields get object IDs 1, 2, 3… in column order, and each NOT NULL column gets a constraint named
// NN_<column>. CheckNotNull later finds that column again through the name in Refs[2]. Offsets are
// calculated once, after every field is added.
TTestTable::TTestTable(const std::string& name, const std::vector<TColumn>& columns) : Name(name) {
    int32_t objectID = 1;
    for (const TColumn& column : columns) {
        TQLMFieldDef* field = Fields.AddFieldDef();
        field->Name = column.Name;
        field->ObjectID = objectID++;
        field->SetDataType(column.AdvancedType, column.Size);
        if (column.NotNull) {
            TQLMConstraintDefNotNull* notNull = Constraints.AddNotNull();
            notNull->Name = std::string("NN_") + column.Name;
            notNull->Refs[2].Name = column.Name;
            notNull->Refs[2].ObjectID = field->ObjectID;
        }
    }
    Fields.CalcFieldOffsets();
}

void TTestTable::AddIndex(const std::string& name, const std::vector<std::string>& columns,
                          bool primary) {
    TQLMIndexDef* index = Indexes.AddIndexDef();
    index->Name = name;
    // The count is read after AddIndexDef, so the first index added gets 101 and the second gets
    // 102.
    index->ObjectID = 100 + Indexes.GetCount();
    index->Primary = primary;
    // Only primary indexes are unique; any other index allows duplicate keys.
    index->Unique = primary;
    index->SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        index->GetColumn(static_cast<int32_t>(i)).FieldName = columns[i];
}

// This is a linear search, and the pointer it returns points into Rows, so it is invalid after any
// push_back or erase on that vector.
TTestTable::TRow* TTestTable::Find(const TQLMRecordID& id) {
    for (TRow& row : Rows)
        if (row.ID == id)
            return &row;
    return nullptr;
}

// The table is shared, so several cursors over it see each other's posts and deletes and add to
// the same lock and read counters.
TTestCursor::TTestCursor(std::shared_ptr<TTestTable> table) : table_(std::move(table)) {
    TableName = table_->Name;
    Temporary = table_->Temporary;
}

TTestCursor::~TTestCursor() {
    // Closing releases this cursor's edit lock and drops its BLOB streams, so LockedRecords stays
    // balanced when a cursor is destroyed mid-edit.
    CloseTable();
}

// ---- opening

void TTestCursor::LoadFieldDefs() {
    // FieldDefs is rebuilt from the table on every call. A projection survives a reload only when
    // KeepVisibleFields is set and one already exists; otherwise every table field becomes visible
    // with TableFieldNumber equal to its position.
    FieldDefs = std::make_unique<TQLMFieldDefs>();
    FieldDefs->Assign(table_->Fields);
    FieldDefs->CalcFieldOffsets();
    if (!KeepVisibleFields || !VisibleFieldDefs) {
        VisibleFieldDefs = std::make_unique<TQLMFieldDefs>();
        for (int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
            TQLMFieldDef* field = VisibleFieldDefs->AddFieldDef();
            field->Assign(*FieldDefs->GetFieldDef(i));
            field->TableFieldNumber = i;
        }
    }
    CalcRecordLayout();
    ConstraintDefs = std::make_unique<TQLMConstraintDefs>();
    ConstraintDefs->Assign(table_->Constraints);
}

void TTestCursor::OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) {
    IndexDefs = std::make_unique<TQLMIndexDefs>();
    IndexDefs->Assign(table_->Indexes);
    // The three definition arguments are ignored; index definitions always come from the table.
    // The cursor starts before the first row.
    Opened = true;
    SetToBegin();
}

void TTestCursor::CloseTable() {
    CloseBlobs(false);
    // The lock is released only when this cursor holds one, so repeated closes cannot push
    // LockedRecords below zero.
    if (editLocked_)
        --table_->LockedRecords;
    editLocked_ = false;
    Opened = false;
}

void TTestCursor::InitRecordBuffer(void* buffer, bool) {
    // A fresh record starts zeroed with every table field marked NULL; the applyDefaults flag is
    // ignored.
    std::memset(buffer, 0, static_cast<size_t>(RecordBufferSize));
    for (int32_t i = 0; i < FieldDefs->GetCount(); ++i)
        SetNullBit(buffer, i, true);
}

// ---- rows the cursor sees

std::string TTestCursor::ColumnText(const TTestTable::TRow& row, int32_t tableFieldNo) const {
    // A NULL column reads as empty text, so in filters and Locate it matches an empty value.
    if (IsNullBitSet(row.Bytes.data(), tableFieldNo))
        return {};
    const TQLMFieldDef& def = *FieldDefs->GetFieldDef(tableFieldNo);
    TQLMVariant value;
    value.SetBuffer(row.Bytes.data() + def.BufferOffset, def.FullSize, def.DataType, true);
    return value.GetAsString();
}

bool TTestCursor::Passes(const TTestTable::TRow& row) {
    // Column -1 means no text filter. With Prefix set, the stored text is cut to the wanted
    // length: for NAME=ab* the value "abc" becomes "ab" and matches.
    if (filter_.Column >= 0) {
        std::string have = ColumnText(row, filter_.Column);
        std::string want = filter_.Value;
        if (filter_.Prefix)
            have = have.substr(0, want.size());
        const bool equal = TQLMCollation::Compare(have, want, filter_.CaseInsensitive) == 0;
        // NotEqual inverts the test. For CITY<>Rome, a row holding Rome compares equal, so equal
        // == NotEqual is true and the row is rejected.
        if (equal == filter_.NotEqual)
            return false;
    }
    if (RecordFilter) {
        // The stored bytes are only DataSize long. They are padded to a full buffer and given the
        // record ID at RecordIDOffset, the same layout ReadRow builds, so the callback sees a real
        // record buffer.
        std::string candidate = row.Bytes;
        candidate.resize(static_cast<size_t>(RecordBufferSize), '\0');
        std::memcpy(candidate.data() + RecordIDOffset, &row.ID, sizeof row.ID);
        if (!RecordFilter(candidate.data(), OwnerDataSet))
            return false;
    }
    return true;
}

std::vector<size_t> TTestCursor::VisibleRows() {
    std::vector<size_t> rows;
    for (size_t i = 0; i < table_->Rows.size(); ++i)
        if (Passes(table_->Rows[i]))
            rows.push_back(i);
    const TQLMIndexDef* index = IndexDefs ? IndexDefs->FindIndexDef(IndexName) : nullptr;
    // With no named index, rows stay in insertion order. Otherwise only the index's first column
    // orders them, and stable_sort keeps insertion order among equal keys.
    if (index != nullptr && index->GetColumnCount() > 0) {
        const int32_t column = FieldDefs->IndexOfName(index->GetColumn(0).FieldName);
        const TQLMFieldDef& def = *FieldDefs->GetFieldDef(column);
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
            const TTestTable::TRow& x = table_->Rows[a];
            const TTestTable::TRow& y = table_->Rows[b];
            const bool xNull = IsNullBitSet(x.Bytes.data(), column);
            const bool yNull = IsNullBitSet(y.Bytes.data(), column);
            // NULLs sort before any value. Two NULLs are not less than each other either way, so
            // they keep their order.
            if (xNull || yNull)
                return xNull && !yNull;
            TQLMVariant xv, yv;
            xv.SetBuffer(x.Bytes.data() + def.BufferOffset, def.FullSize, def.DataType, true);
            yv.SetBuffer(y.Bytes.data() + def.BufferOffset, def.FullSize, def.DataType, true);
            return xv.Compare(yv, false, false, false) < 0;
        });
    }
    return rows;
}

int64_t TTestCursor::PositionOf(const std::vector<size_t>& rows, const TQLMRecordID& id) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (table_->Rows[rows[i]].ID == id)
            return static_cast<int64_t>(i);
    // -1 means the row is no longer visible, for example because it was deleted or filtered out
    // since it was read.
    return -1;
}

void TTestCursor::ReadRow(const TTestTable::TRow& row) {
    CurrentRecordID = row.ID;
    BeforeFirst = false;
    AfterLast = false;
    auto* bytes = static_cast<uint8_t*>(RecordBuffer);
    std::memcpy(bytes, row.Bytes.data(), row.Bytes.size());
    // The record ID goes into the buffer so that BufferID, and through it PostRecord and
    // DeleteRecord, target the row that was last read.
    std::memcpy(bytes + RecordIDOffset, &row.ID, sizeof row.ID);
}

TQLMGetRecordResult TTestCursor::GetRecord(TQLMGetRecordMode mode) {
    // Reads counts every call, even failing ones, and the visible list is recomputed each time
    // from the table's current contents.
    ++table_->Reads;
    const std::vector<size_t> rows = VisibleRows();
    int64_t at = -1;
    if (mode == grmCurrent) {
        if (BeforeFirst || AfterLast)
            return grrError;
        at = PositionOf(rows, CurrentRecordID);
        if (at < 0)
            return grrError;
    } else if (mode == grmNext) {
        if (AfterLast)
            return grrEOF;
        at = BeforeFirst ? 0 : PositionOf(rows, CurrentRecordID) + 1;
        // If the current row has vanished, PositionOf gives -1 and at becomes 0. That case is
        // reported as an error instead of restarting at the first row.
        if (!BeforeFirst && at == 0)
            return grrError;
        if (at >= static_cast<int64_t>(rows.size())) {
            // Moving past the last row sets AfterLast, so a following prior read returns the last
            // visible row.
            SetToEnd();
            return grrEOF;
        }
    } else {
        if (BeforeFirst)
            return grrBOF;
        at = AfterLast ? static_cast<int64_t>(rows.size()) - 1
                       : PositionOf(rows, CurrentRecordID) - 1;
        // From a row, -2 means PositionOf found nothing, which is an error. When AfterLast is set
        // and the list is empty, at is 0 − 1 = −1 and falls through to BOF below.
        if (!AfterLast && at == -2)
            return grrError;
        if (at < 0) {
            SetToBegin();
            return grrBOF;
        }
    }
    ReadRow(table_->Rows[rows[at]]);
    return grrOK;
}

bool TTestCursor::CurrentRecordExists() {
    return PositionOf(VisibleRows(), CurrentRecordID) >= 0;
}

int64_t TTestCursor::GetRecordCount() {
    return static_cast<int64_t>(VisibleRows().size());
}

void TTestCursor::SetRecNo(int64_t recNo) {
    const std::vector<size_t> rows = VisibleRows();
    if (rows.empty())
        return;
    // Record numbers are 1-based and clamped: with 3 visible rows, 0 moves to row 1 and 10 moves
    // to row 3. An empty list leaves the position alone. Only the ID moves; the buffer is not
    // loaded.
    recNo = std::clamp<int64_t>(recNo, 1, static_cast<int64_t>(rows.size()));
    CurrentRecordID = table_->Rows[rows[recNo - 1]].ID;
    BeforeFirst = false;
    AfterLast = false;
}

int64_t TTestCursor::GetRecNo() {
    // Returns -1 on either crack and when the current row is no longer visible.
    if (BeforeFirst || AfterLast)
        return -1;
    const int64_t at = PositionOf(VisibleRows(), CurrentRecordID);
    return at < 0 ? -1 : at + 1;
}

// ---- editing

TQLMRecordID TTestCursor::BufferID() const {
    // Edits use the ID stored in the buffer, not CurrentRecordID, so they hit the row that was
    // last loaded into the buffer.
    TQLMRecordID id;
    std::memcpy(&id, static_cast<const uint8_t*>(RecordBuffer) + RecordIDOffset, sizeof id);
    return id;
}

void TTestCursor::BeginInsert() {
    // Inserting takes no lock; only editing an existing row counts in LockedRecords.
    LastErrorCode = 0;
    pendingBlobs_.clear();
}

void TTestCursor::BeginEdit() {
    LastErrorCode = 0;
    // Temporary tables refuse with -9 before any lock is taken. A repeated BeginEdit counts the
    // lock only once.
    if (table_->Temporary) {
        LastErrorCode = -9;
        return;
    }
    pendingBlobs_.clear();
    if (!editLocked_)
        ++table_->LockedRecords;
    editLocked_ = true;
}

void TTestCursor::CancelRecord(bool) {
    LastErrorCode = 0;
    // On a temporary table this returns -11 before releasing anything. Otherwise it discards
    // writable BLOB streams and staged values while read streams stay open.
    if (table_->Temporary) {
        LastErrorCode = -11;
        return;
    }
    CloseBlobs(true);
    pendingBlobs_.clear();
    if (editLocked_)
        --table_->LockedRecords;
    editLocked_ = false;
}

bool TTestCursor::CheckNotNull() {
    for (int32_t c = 0; c < ConstraintDefs->GetCount(); ++c) {
        const auto* notNull =
            dynamic_cast<const TQLMConstraintDefNotNull*>(ConstraintDefs->GetConstraintDef(c));
        if (notNull == nullptr)
            continue;
        const int32_t column = FieldDefs->IndexOfName(notNull->Refs[2].Name);
        // Tests the null bit in the edit buffer; the first violated constraint sets -8 and names
        // its column.
        if (IsNullBitSet(RecordBuffer, column)) {
            LastErrorCode = -8;
            LastErrorMessage = "Field '" + notNull->Refs[2].Name + "' cannot be NULL";
            return false;
        }
    }
    return true;
}

void TTestCursor::PostRecord(bool inserting) {
    LastErrorCode = 0;
    LastErrorMessage.clear();
    // Both refusals happen before the table is touched, so the edit lock and the staged BLOB
    // values stay in place for a retry.
    if (!CheckNotNull())
        return;
    if (!table_->RefusePost.empty()) {
        LastErrorCode = inserting ? -1 : -2;
        LastErrorMessage = table_->RefusePost;
        return;
    }
    const auto* bytes = static_cast<const char*>(RecordBuffer);
    TTestTable::TRow* row = nullptr;
    if (inserting) {
        table_->Rows.push_back({});
        row = &table_->Rows.back();
        // NextPage only grows, so a record ID is never given out twice, even after deletes. The
        // new ID is also written into the buffer so a following edit finds the row.
        row->ID.PageNo = table_->NextPage++;
        row->ID.PageItemNo = 0;
        std::memcpy(static_cast<uint8_t*>(RecordBuffer) + RecordIDOffset, &row->ID, sizeof row->ID);
        static_cast<uint8_t*>(RecordBuffer)[RecordIDOffset + QLMRecordIDSize] = 3;
    } else {
        row = table_->Find(BufferID());
        if (row == nullptr) {
            LastErrorCode = -2;
            LastErrorMessage = "Error updating record";
            return;
        }
    }
    // Only the first DataSize bytes of the buffer are kept as the row.
    row->Bytes.assign(bytes, static_cast<size_t>(DataSize));
    // Staged values are keyed by visible field number and are stored under the table field number,
    // so they still land on the right column under a projection.
    for (auto& [fieldNo, value] : pendingBlobs_) {
        const int32_t tableNo = VisibleFieldDefs->GetFieldDef(fieldNo)->TableFieldNumber;
        row->Blobs[tableNo] = value;
    }
    pendingBlobs_.clear();
    CurrentRecordID = row->ID;
    if (editLocked_)
        --table_->LockedRecords;
    editLocked_ = false;
}

void TTestCursor::DeleteRecord() {
    LastErrorCode = 0;
    if (table_->Temporary) {
        LastErrorCode = -10;
        return;
    }
    // The cursor does not move: CurrentRecordID still names the removed row, so a following
    // current read returns an error. A missing row gives -3.
    const TQLMRecordID id = BufferID();
    auto it = std::find_if(table_->Rows.begin(), table_->Rows.end(),
                           [&](const TTestTable::TRow& row) { return row.ID == id; });
    if (it == table_->Rows.end()) {
        LastErrorCode = -3;
        return;
    }
    table_->Rows.erase(it);
}

int64_t TTestCursor::DeleteAllRecords() {
    const std::vector<size_t> rows = VisibleRows();
    // IDs are collected first because erasing shifts the indexes held in rows. Only rows visible
    // under the filters are removed, and the Temporary flag is not checked here.
    std::vector<TQLMRecordID> ids;
    for (size_t at : rows)
        ids.push_back(table_->Rows[at].ID);
    for (const TQLMRecordID& id : ids)
        std::erase_if(table_->Rows, [&](const TTestTable::TRow& row) { return row.ID == id; });
    return static_cast<int64_t>(ids.size());
}

int64_t TTestCursor::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                      const std::vector<const TQLMVariant*>& values, bool) {
    const std::vector<size_t> rows = VisibleRows();
    for (size_t at : rows) {
        std::string& bytes = table_->Rows[at].Bytes;
        // Each row is widened to a full buffer so SetFieldValue can write at buffer offsets, then
        // cut back to DataSize. The cascade flag is ignored, and the count covers rows visible
        // before the update even if they stop passing.
        bytes.resize(static_cast<size_t>(RecordBufferSize), '\0');
        for (size_t i = 0; i < fieldNames.size(); ++i)
            SetFieldValue(*values[i], FieldDefs->IndexOfName(fieldNames[i]), true, bytes.data());
        bytes.resize(static_cast<size_t>(DataSize));
    }
    return static_cast<int64_t>(rows.size());
}

// ---- what the cursor shows

void TTestCursor::SetProjection(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& displayNames) {
    // The projection replaces the visible fields in the given order. A non-empty display name
    // renames a field, and TableFieldNumber keeps the link to the table column that BLOBs and null
    // bits use.
    VisibleFieldDefs = std::make_unique<TQLMFieldDefs>();
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        const int32_t column = FieldDefs->IndexOfName(fieldNames[i]);
        TQLMFieldDef* field = VisibleFieldDefs->AddFieldDef();
        field->Assign(*FieldDefs->GetFieldDef(column));
        field->TableFieldNumber = column;
        if (i < displayNames.size() && !displayNames[i].empty())
            field->Name = displayNames[i];
    }
}

void TTestCursor::SetFilter(const std::string& filterText, bool caseInsensitive,
                            bool partialCompare) {
    TFilter filter;
    // "<>" is looked for first. For example, "CITY<>Rome" gives column CITY, value "Rome" and
    // NotEqual. The name is the text before the operator exactly as written.
    size_t at = filterText.find("<>");
    size_t width = 2;
    filter.NotEqual = at != std::string::npos;
    if (!filter.NotEqual) {
        at = filterText.find('=');
        width = 1;
    }
    if (at == std::string::npos)
        throw EQLMException(99999, "Test filter cannot read: " + filterText);
    filter.Column = FieldDefs->IndexOfName(filterText.substr(0, at));
    if (filter.Column < 0)
        throw EQLMException(99999, "Test filter names no column: " + filterText);
    filter.Value = filterText.substr(at + width);
    filter.CaseInsensitive = caseInsensitive;
    // A trailing '*' means prefix only with partial compare. Without it, "NAME=Sm*" looks for the
    // literal text "Sm*".
    if (partialCompare && !filter.Value.empty() && filter.Value.back() == '*') {
        filter.Value.pop_back();
        filter.Prefix = true;
    }
    // The filter is replaced only after a successful parse, so a throw leaves the previous filter
    // in force.
    filter_ = filter;
}

bool TTestCursor::Locate(const std::vector<std::string>& keyFields,
                         const std::vector<const TQLMVariant*>& keyValues, bool caseInsensitive,
                         bool partialKey) {
    // Rows are scanned in current visible order and the first row whose every key field matches is
    // loaded. A NULL key value compares as empty text, and empty keyFields match the first visible
    // row. When nothing matches, the position does not change.
    for (size_t at : VisibleRows()) {
        const TTestTable::TRow& row = table_->Rows[at];
        bool match = true;
        for (size_t k = 0; k < keyFields.size() && match; ++k) {
            std::string have = ColumnText(row, FieldDefs->IndexOfName(keyFields[k]));
            const std::string want = keyValues[k]->IsNull() ? "" : keyValues[k]->GetAsString();
            if (partialKey)
                have = have.substr(0, want.size());
            match = TQLMCollation::Compare(have, want, caseInsensitive) == 0;
        }
        if (match) {
            ReadRow(row);
            return true;
        }
    }
    return false;
}

// ---- BLOB columns

TQLMStream* TTestCursor::OpenBlob(bool inserting, int32_t fieldNo, TQLMBlobOpenMode mode) {
    auto stream = std::make_unique<TQLMMemoryStream>();
    // Write mode starts empty. Otherwise the stream starts with the staged value for the field,
    // else the stored row's value when the cursor is not inserting, and its position is rewound to
    // 0.
    if (mode != bomWrite) {
        std::string value;
        const int32_t tableNo = VisibleFieldDefs->GetFieldDef(fieldNo)->TableFieldNumber;
        if (auto pending = pendingBlobs_.find(fieldNo); pending != pendingBlobs_.end())
            value = pending->second;
        else if (TTestTable::TRow* row = inserting ? nullptr : table_->Find(CurrentRecordID))
            value = row->Blobs[tableNo];
        if (!value.empty())
            stream->Write(value.data(), static_cast<int32_t>(value.size()));
        stream->SetPosition(0);
    }
    TQLMStream* raw = stream.get();
    // The cursor owns the stream through OpenBlobStreams; blobs_ records its field and mode so
    // CloseBlob can find it.
    OpenBlobStreams.push_back(std::move(stream));
    blobs_.push_back({fieldNo, mode, raw});
    return raw;
}

void TTestCursor::CloseBlob(int32_t fieldNo) {
    // Every open stream for the field is closed. After an erase, i is not advanced, because the
    // next entry has shifted into place.
    for (size_t i = 0; i < blobs_.size();) {
        if (blobs_[i].FieldNo != fieldNo) {
            ++i;
            continue;
        }
        TQLMStream* stream = blobs_[i].Stream;
        if (blobs_[i].Mode != bomRead) {
            std::string value(static_cast<size_t>(stream->GetSize()), '\0');
            stream->SetPosition(0);
            if (!value.empty())
                stream->Read(value.data(), static_cast<int32_t>(value.size()));
            // Content is staged until PostRecord. An empty stream marks the column NULL and a
            // non-empty one clears that mark.
            pendingBlobs_[fieldNo] = value;
            const int32_t tableNo = VisibleFieldDefs->GetFieldDef(fieldNo)->TableFieldNumber;
            SetNullBit(RecordBuffer, tableNo, value.empty());
        }
        std::erase_if(OpenBlobStreams,
                      [&](const std::unique_ptr<TQLMStream>& s) { return s.get() == stream; });
        blobs_.erase(blobs_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TTestCursor::CloseBlobs(bool writableOnly) {
    // Streams are dropped without saving their content. CancelRecord passes true to drop only
    // writable streams; CloseTable passes false to drop all of them.
    for (size_t i = 0; i < blobs_.size();) {
        if (writableOnly && blobs_[i].Mode == bomRead) {
            ++i;
            continue;
        }
        TQLMStream* stream = blobs_[i].Stream;
        std::erase_if(OpenBlobStreams,
                      [&](const std::unique_ptr<TQLMStream>& s) { return s.get() == stream; });
        blobs_.erase(blobs_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace accesstest
