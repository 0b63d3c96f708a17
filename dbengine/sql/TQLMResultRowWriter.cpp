#include "dbengine/sql/TQLMResultRowWriter.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/QLMStoredCopy.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMCompressedBLOBDescriptor.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDef.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMPlainRowAppender.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/base/TQLMSortedRows.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMVariant.h"
#include "platform/data/EDatabaseError.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Values the writer puts into the row as the dataset would: integers, floats
// and text as they are, dates, times and logicals as the dataset's
// conversions write them.
bool WritesLikeTheDataSet(int type) {
    const TQLMStoredCopy copy = StoredCopyOf(type);
    return copy == TQLMStoredCopy::Bytes || copy == TQLMStoredCopy::Text ||
           (copy != TQLMStoredCopy::None &&
            QLMShortcuts::On(QLMShortcuts::TShortcut::ConvertedBytes));
}

// BLOB and 8-bit MEMO values: the dataset stores a value of either type as
// the bytes it read, so that the bytes of a stored column go as they are.
bool IsWholeBlobType(int type) {
    return type == bftBlob || type == bftMemo;
}

// BLOB and MEMO values, which a stored column of a browsed row gives whole:
// plain ones as their bytes, compressed ones as stored (TQLMStoredBlob), for
// a field of the same compression settings.
bool CopiesBlobsWhole(const TQLMFieldDef& def) {
    return IsWholeBlobType(def.DataType) && QLMShortcuts::On(QLMShortcuts::TShortcut::ResultBlobs);
}

bool SameCompression(const TQLMFieldDef& a, const TQLMFieldDef& b) {
    return TQLMCompressedBLOBDescriptor::SettingsOf(a).SameSettingsAs(
        TQLMCompressedBLOBDescriptor::SettingsOf(b));
}

// A whole BLOB or MEMO value as the dataset gives its field's: its bytes;
// empty is null.
void TakeBlobValue(TQLMVariant& value, int type, const std::string& bytes) {
    value.Clear(type);
    if (bytes.empty())
        return;
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EQLMException::CreateFmt(11594, "BLOB value too large to read, size = %d",
                                       {static_cast<int64_t>(bytes.size())});
    value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
}

} // namespace

TQLMResultRowWriter::TQLMResultRowWriter(TQLMTable& table, int32_t fieldCount,
                                         TQLMSortedRows* sortedRows)
    : table_(table), cursor_(table.Handle()), sortedRows_(sortedRows) {
    const auto count = static_cast<size_t>(std::max(fieldCount, 0));
    values_.reserve(count);
    for (int32_t i = 0; i < fieldCount; ++i)
        values_.push_back(std::make_unique<TQLMVariant>());
    direct_ = CanWriteDirectly();
    if (!direct_)
        return;
    sources_.resize(count);
    fieldTypes_.reserve(count);
    fieldNumbers_.reserve(count);
    fieldOffsets_.reserve(count);
    fieldSizes_.reserve(count);
    for (int32_t i = 0; i < fieldCount; ++i) {
        const int32_t tableNo = cursor_->VisibleFieldDefs->GetFieldDef(i)->TableFieldNumber;
        if (tableNo < 0 || tableNo >= cursor_->FieldDefs->GetCount()) {
            direct_ = false;
            return;
        }
        const TQLMFieldDef& def = *cursor_->FieldDefs->GetFieldDef(tableNo);
        fieldTypes_.push_back(def.DataType);
        fieldNumbers_.push_back(tableNo);
        fieldOffsets_.push_back(def.BufferOffset);
        fieldSizes_.push_back(def.FullSize);
    }
    plainRows_ = cursor_->PlainRows();
    // A BLOB value is stored apart by the plain append only.
    blobPlaces_.assign(count, -1);
    for (size_t i = 0; i < count; ++i)
        if (IsWholeBlobType(fieldTypes_[i])) {
            blobPlaces_[i] = static_cast<int32_t>(blobFields_.size());
            blobFields_.push_back(i);
            compressed_.push_back(
                cursor_->FieldDefs->GetFieldDef(fieldNumbers_[i])->BLOBCompressionAlgorithm != 0);
        }
    if (!blobFields_.empty() && plainRows_ == nullptr)
        direct_ = false;
    givenBlobs_.assign(blobFields_.size(), false);
    storedBlobs_.resize(blobFields_.size());
    // A compressed value whose text orders the sort is read for it as it is
    // stored: in the field's settings.
    keyTextSettings_.resize(blobFields_.size());
    for (size_t k = 0; sortedRows_ != nullptr && k < blobFields_.size(); ++k) {
        const int32_t fieldNo = fieldNumbers_[blobFields_[k]];
        if (compressed_[k] && sortedRows_->OrdersByText(fieldNo))
            keyTextSettings_[k] =
                TQLMCompressedBLOBDescriptor::SettingsOf(*cursor_->FieldDefs->GetFieldDef(fieldNo));
    }
    // The lead stays the same for the sort's life.
    if (direct_ && sortedRows_ != nullptr) {
        const int32_t lead = sortedRows_->RefusingLeadField();
        const auto found = std::find(fieldNumbers_.begin(), fieldNumbers_.end(), lead);
        if (lead >= 0 && found != fieldNumbers_.end())
            refusingLead_ = static_cast<int32_t>(found - fieldNumbers_.begin());
    }
    if (refusingLead_ >= 0 && blobFields_.size() == 1) {
        const int32_t place = blobPlaces_[static_cast<size_t>(refusingLead_)];
        leadIsOnlyBlob_ = place >= 0 && !compressed_[static_cast<size_t>(place)];
    }
}

bool TQLMResultRowWriter::TakesStoredBlobs(int32_t field,
                                           const TQLMCompressedBLOBDescriptor& settings) const {
    if (!direct_ || plainRows_ == nullptr || field < 0 ||
        static_cast<size_t>(field) >= blobPlaces_.size())
        return false;
    const int32_t place = blobPlaces_[static_cast<size_t>(field)];
    return place >= 0 && compressed_[static_cast<size_t>(place)] &&
           TQLMCompressedBLOBDescriptor::SettingsOf(
               *cursor_->FieldDefs->GetFieldDef(fieldNumbers_[static_cast<size_t>(field)]))
               .SameSettingsAs(settings);
}

void TQLMResultRowWriter::TakeStoredBlob(int32_t field, int64_t blockCount,
                                         int64_t uncompressedSize, std::string_view bytes) {
    const auto k = static_cast<size_t>(blobPlaces_.at(static_cast<size_t>(field)));
    TQLMStoredBlob& stored = storedBlobs_[k];
    stored.BlockCount = blockCount;
    stored.UncompressedSize = uncompressedSize;
    stored.Bytes.assign(bytes.data(), bytes.size());
    givenBlobs_[k] = true;
    blobsGiven_ = true;
    values_[static_cast<size_t>(field)]->Clear(fieldTypes_[static_cast<size_t>(field)]);
}

TQLMResultRowWriter::~TQLMResultRowWriter() = default;

// Only what the dataset would do unseen: no record events, no dataset
// events, no master link, every field shown in table order.
bool TQLMResultRowWriter::CanWriteDirectly() const {
    if (!table_.Temporary() || cursor_ == nullptr || !cursor_->FieldDefs ||
        !cursor_->VisibleFieldDefs || table_.Projected() || table_.State() != dsBrowse)
        return false;
    if (table_.HasBeforeInsertRecordHandler() || table_.HasAfterInsertRecordHandler() ||
        table_.BeforeInsert || table_.AfterInsert || table_.OnNewRecord || table_.BeforePost ||
        table_.AfterPost || table_.MasterSource() != nullptr)
        return false;
    const auto count = static_cast<int32_t>(values_.size());
    if (cursor_->FieldDefs->GetCount() != count || cursor_->GetVisibleFieldCount() != count ||
        table_.FieldCount() != count)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& def = *cursor_->VisibleFieldDefs->GetFieldDef(i);
        if ((!WritesLikeTheDataSet(def.DataType) && !CopiesBlobsWhole(def)) ||
            table_.Fields(i).Required())
            return false;
    }
    return true;
}

// A BLOB or MEMO value that is no stored column's is set by the dataset.
bool TQLMResultRowWriter::RowFitsFields() const {
    const auto fits = [this](size_t i) {
        return values_[i]->IsNull() ||
               (values_[i]->DataType() == fieldTypes_[i] && !IsWholeBlobType(fieldTypes_[i]));
    };
    if (rowsReady_) {
        for (const size_t i : valueFields_)
            if (!fits(i))
                return false;
        return true;
    }
    for (size_t i = 0; i < values_.size(); ++i)
        if (!fits(i))
            return false;
    return true;
}

bool TQLMResultRowWriter::SameLayout(const TStoredSource& taken) {
    const TQLMCursor* cursor = taken.dataSet != nullptr ? taken.dataSet->Handle() : nullptr;
    return taken.cursor == cursor && taken.layout == (cursor ? cursor->CurrentLayoutID() : 0);
}

void TQLMResultRowWriter::TakeNewSource(int32_t field, TQLMDataSet* source, int32_t tableNo) {
    walked_ = nullptr; // a new source: a walk is taken anew
    TStoredSource& taken = sources_[static_cast<size_t>(field)];
    const TQLMCursor* cursor = source != nullptr ? source->Handle() : nullptr;
    const uint64_t layout = cursor != nullptr ? cursor->CurrentLayoutID() : 0;
    if (taken.usable)
        --usableSources_;
    planned_ = false;
    taken = {source, false, cursor, layout, tableNo, 0, nullptr};
    if (cursor == nullptr || !cursor->FieldDefs || tableNo < 0 ||
        tableNo >= cursor->FieldDefs->GetCount())
        return;
    const TQLMFieldDef& def = *cursor->FieldDefs->GetFieldDef(tableNo);
    const auto i = static_cast<size_t>(field);
    if (def.DataType != fieldTypes_[i] || def.FullSize != fieldSizes_[i] || def.FullSize <= 0 ||
        def.BufferOffset + def.FullSize > cursor->RecordSize)
        return;
    // A compressed value is copied as stored only into a field that stores
    // it so.
    if (IsWholeBlobType(def.DataType) &&
        !SameCompression(def, *cursor_->FieldDefs->GetFieldDef(fieldNumbers_[i])))
        return;
    taken.offset = def.BufferOffset;
    taken.usable = true;
    ++usableSources_;
}

bool TQLMResultRowWriter::TakeWalkedRows(const TQLMDataSet& base, int32_t fields) {
    walked_ = nullptr;
    walkedRow_ = nullptr;
    rowsReady_ = false;
    if (fields <= 0 || static_cast<size_t>(fields) > sources_.size())
        return false;
    for (size_t field = 0; field < static_cast<size_t>(fields); ++field) {
        const TStoredSource& source = sources_[field];
        if (!source.usable || source.dataSet != &base || !SameLayout(source) ||
            source.cursor != sources_.front().cursor)
            return false;
    }
    PlanWhereStale();
    walked_ = &base;
    walkedFields_ = fields;
    return true;
}

void TQLMResultRowWriter::PlanWhereStale() {
    if (planned_ && SourcesKeepTheirLayout())
        return;
    TakeChangedSources();
    PlanCopies();
}

bool TQLMResultRowWriter::SourcesKeepTheirLayout() const {
    for (const size_t field : rowSources_)
        if (!SameLayout(sources_[field]))
            return false;
    return true;
}

void TQLMResultRowWriter::TakeChangedSources() {
    for (size_t field = 0; field < sources_.size(); ++field) {
        const TStoredSource& source = sources_[field];
        if (source.usable && !SameLayout(source))
            TakeNewSource(static_cast<int32_t>(field), source.dataSet, source.tableNo);
    }
}

// Columns of one source share its row, which is asked for once a row.
void TQLMResultRowWriter::PlanCopies() {
    rowSources_.clear();
    copies_.clear();
    refusingCopy_ = -1;
    valueFields_.clear();
    blobSources_.assign(sources_.size(), 0);
    copies_.reserve(sources_.size()); // grown once
    rowSources_.reserve(sources_.size());
    valueFields_.reserve(sources_.size());
    for (size_t field = 0; field < sources_.size(); ++field) {
        const TStoredSource& source = sources_[field];
        if (!source.usable) {
            valueFields_.push_back(field);
            continue;
        }
        size_t from = field;
        for (const size_t other : rowSources_) {
            const TStoredSource& taken = sources_[other];
            if (taken.dataSet == source.dataSet && taken.cursor == source.cursor &&
                taken.layout == source.layout)
                from = other;
        }
        if (from == field)
            rowSources_.push_back(field);
        if (IsWholeBlobType(fieldTypes_[field])) {
            blobSources_[field] = from; // read whole (ReadStoredBlobs)
            continue;
        }
        if (static_cast<int32_t>(field) == refusingLead_)
            refusingCopy_ = static_cast<int32_t>(copies_.size());
        copies_.push_back(
            {from, TQLMColumnCopy::Between(source.tableNo, source.offset, fieldNumbers_[field],
                                           fieldOffsets_[field], fieldSizes_[field],
                                           StoredCopyOf(fieldTypes_[field]))});
    }
    planned_ = true;
}

bool TQLMResultRowWriter::ReadStoredRows() {
    leadRefused_ = false;
    rowsReady_ = false;
    walkedRow_ = nullptr;
    if (usableSources_ == 0)
        return false;
    PlanWhereStale();
    if (usableSources_ == 0)
        return false;
    for (const size_t field : rowSources_) {
        TStoredSource& source = sources_[field];
        source.row = source.dataSet->BrowsedRowBytes();
        if (source.row == nullptr)
            return false;
    }
    rowsReady_ = true;
    return rowsReady_;
}

bool TQLMResultRowWriter::ReadWalkedBlobs() {
    leadRefused_ = leadIsOnlyBlob_ && RefusedByLoadedLead();
    if (leadRefused_)
        return true;
    blobsRead_ = blobFields_.empty() || ReadStoredBlobs();
    if (!blobsRead_) {
        rowsReady_ = false;
        walkedRow_ = nullptr;
    }
    return blobsRead_;
}

bool TQLMResultRowWriter::RefusedByLoadedLead() {
    // The text comes from the row's load only where values are read with
    // their row (HeldBlobReads): else the row takes the plain way.
    if (walkedRow_ == nullptr || plainRows_ == nullptr || blobsGiven_)
        return false;
    const auto field = static_cast<size_t>(refusingLead_);
    const TStoredSource& source = sources_[field];
    if (!source.usable)
        return false;
    const uint8_t* row = RowOf(blobSources_[field]);
    if ((row[source.tableNo / 8] & (1u << (source.tableNo % 8))) != 0)
        return false;
    // Empty is null, which the row's build decides.
    const std::optional<std::string_view> text =
        source.dataSet->RowBlobReadWithRow(source.tableNo, row);
    return text && !text->empty() && sortedRows_->RefuseRowLedBy(*text);
}

void TQLMResultRowWriter::Append() {
    // Counted by the sort as refused already.
    if (leadRefused_) {
        ForgetRow();
        return;
    }
    try {
        if (direct_ && RowFitsFields() &&
            (blobFields_.empty() || blobsRead_ ||
             (rowsReady_ ? ReadStoredBlobs() : TakeGivenBlobs()))) {
            if (refusingLead_ < 0 || !SkipsRefusedRow())
                AppendToCursor();
        } else {
            AppendThroughDataSet();
        }
    } catch (...) {
        ForgetRow();
        throw;
    }
    ForgetRow();
}

// A sort that keeps only the first rows refuses most rows by the text that
// leads their keys: such a row is not built.
bool TQLMResultRowWriter::SkipsRefusedRow() {
    if (plainRows_ == nullptr || !rowsReady_ || blobsGiven_)
        return false;
    const auto field = static_cast<size_t>(refusingLead_);
    if (!sources_[field].usable)
        return false;
    std::string_view value;
    if (const int32_t place = blobPlaces_[field]; place >= 0) {
        // A plain value read from the source's row; empty: null.
        const auto k = static_cast<size_t>(place);
        if (compressed_[k] || blobs_[k].empty())
            return false;
        value = blobs_[k];
    } else {
        if (refusingCopy_ < 0)
            return false;
        const TColumnCopy* copy = &copies_[static_cast<size_t>(refusingCopy_)];
        if (copy->column.Copy != TQLMStoredCopy::Text)
            return false;
        const uint8_t* row = RowOf(copy->source);
        if (copy->column.NullIn(row))
            return false;
        // The copy keeps a byte for the text's end (CopyText).
        value = {reinterpret_cast<const char*>(row + copy->column.From),
                 static_cast<size_t>(copy->column.Size) - 1};
    }
    return sortedRows_->RefuseRowLedBy(value);
}

void TQLMResultRowWriter::ForgetRow() noexcept {
    leadRefused_ = false;
    rowsReady_ = false;
    walkedRow_ = nullptr;
    blobsRead_ = false;
    if (blobsGiven_)
        givenBlobs_.assign(givenBlobs_.size(), false);
    blobsGiven_ = false;
}

// The values not given are null here (RowFitsFields).
bool TQLMResultRowWriter::TakeGivenBlobs() {
    if (!blobsGiven_ || plainRows_ == nullptr)
        return false;
    blobs_.resize(blobFields_.size());
    for (size_t k = 0; k < blobFields_.size(); ++k)
        if (!givenBlobs_[k]) {
            blobs_[k].clear();
            storedBlobs_[k].UncompressedSize = 0;
        }
    blobsRead_ = true;
    return true;
}

// As a value of the column would: null stays as the new row has it, the
// value's bytes as the dataset's conversions would write them.
void TQLMResultRowWriter::CopyStoredColumns(char* buffer) const {
    auto* record = reinterpret_cast<uint8_t*>(buffer);
    for (const TColumnCopy& copy : copies_)
        copy.column.Apply(RowOf(copy.source), record);
}

// The row's BLOB values from the stored columns of the sources' rows, read
// before the row is started; false where one is no plain value (the row then
// goes through the dataset).
bool TQLMResultRowWriter::ReadStoredBlobs() {
    // Without stored rows only null BLOB values get here (RowFitsFields).
    if (!rowsReady_ || plainRows_ == nullptr)
        return false;
    blobs_.resize(blobFields_.size());
    for (size_t k = 0; k < blobFields_.size(); ++k) {
        if (givenBlobs_[k])
            continue;
        const size_t field = blobFields_[k];
        const TStoredSource& source = sources_[field];
        blobs_[k].clear();
        storedBlobs_[k].UncompressedSize = 0;
        if (!source.usable)
            continue; // a null value
        const uint8_t* row = RowOf(blobSources_[field]);
        if ((row[source.tableNo / 8] & (1u << (source.tableNo % 8))) != 0)
            continue;
        if (compressed_[k]
                ? !source.dataSet->ReadRowStoredBlob(source.tableNo, row, storedBlobs_[k])
                : !source.dataSet->ReadRowBlob(source.tableNo, row, blobs_[k]))
            return false;
    }
    return true;
}

// A sort carries a plain value with its row; a value stored already whose
// text orders the sort is handed to it as read, not read back.
void TQLMResultRowWriter::StoreBlobs(char* buffer) {
    for (size_t k = 0; k < blobFields_.size(); ++k) {
        const int32_t fieldNo = fieldNumbers_[blobFields_[k]];
        if (compressed_[k]) {
            const TQLMStoredBlob& stored = storedBlobs_[k];
            if (stored.UncompressedSize <= 0)
                continue;
            if (!plainRows_->AppendStoredBlob(*cursor_, buffer, fieldNo, stored))
                DatabaseError("Error adding record", &table_);
            if (keyTextSettings_[k])
                sortedRows_->TakeKeyText(fieldNo, stored.Value(*keyTextSettings_[k]));
            continue;
        }
        if (blobs_[k].empty())
            continue; // null, as the new row has it
        if (sortedRows_ != nullptr && sortedRows_->Carry(buffer, fieldNo, blobs_[k]))
            continue;
        if (!plainRows_->AppendPlainBlob(*cursor_, buffer, fieldNo, blobs_[k]))
            DatabaseError("Error adding record", &table_);
    }
}

// As the dataset's insert: a zeroed buffer initialised by the cursor, a new
// row's record number, only the values that are not null written, the
// cursor's own record buffer back afterwards.
void TQLMResultRowWriter::AppendToCursor() {
    TQLMCursor& cursor = *cursor_;
    StartRow();
    char* buffer = record_.data();
    cursor.BeginInsert();
    const auto setValue = [&](size_t i) {
        const TQLMVariant& value = *values_[i];
        if (value.IsNull())
            return;
        const TQLMStoredCopy copy = StoredCopyOf(fieldTypes_[i]);
        if (copy == TQLMStoredCopy::Bytes) {
            // An integer or float of the field's own type (RowFitsFields):
            // its bytes as the cursor writes them, without looking the
            // field up again for every value.
            WriteBytes(value, i, buffer);
            return;
        }
        cursor.SetFieldValue(value, static_cast<int32_t>(i), false, buffer);
        // A value the dataset converts on its way (a date, a logical) is
        // written as it writes it.
        if (copy != TQLMStoredCopy::Text) {
            auto* slot = reinterpret_cast<uint8_t*>(buffer) + fieldOffsets_[i];
            CopyStoredValue(copy, slot, slot, static_cast<size_t>(fieldSizes_[i]));
        }
    };
    if (rowsReady_) {
        CopyStoredColumns(buffer);
        for (const size_t i : valueFields_)
            setValue(i);
        if (!blobFields_.empty())
            StoreBlobs(buffer);
    } else {
        for (size_t i = 0; i < values_.size(); ++i)
            setValue(i);
        if (blobsRead_)
            StoreBlobs(buffer);
    }
    PostBuilt(buffer);
}

void TQLMResultRowWriter::WriteBytes(const TQLMVariant& value, size_t field, char* buffer) const {
    auto* slot = reinterpret_cast<uint8_t*>(buffer) + fieldOffsets_[field];
    const auto size = static_cast<size_t>(fieldSizes_[field]);
    const auto valueSize = static_cast<size_t>(value.DataSize());
    // Zeros behind a value shorter than the field.
    if (valueSize < size)
        std::memset(slot, 0, size);
    std::memcpy(slot, value.Data(), std::min(valueSize, size));
    SetNullBit(buffer, fieldNumbers_[field], false);
}

// A cursor of a result table's own rows that applies no defaults starts
// every row alike: the first row started is kept and copied for the others.
void TQLMResultRowWriter::StartRow() {
    TQLMCursor& cursor = *cursor_;
    const auto size = static_cast<size_t>(cursor.RecordBufferSize);
    const bool alike = plainRows_ != nullptr && cursor.Temporary;
    if (alike && blank_.size() == size) {
        if (record_.size() != size)
            record_.resize(size);
        std::memcpy(record_.data(), blank_.data(), size);
        return;
    }
    record_.assign(size, '\0');
    char* buffer = record_.data();
    cursor.InitRecordBuffer(buffer, true);
    const TQLMRecordID none{};
    std::memcpy(buffer + cursor.RecordIDOffset, &none, sizeof none);
    buffer[cursor.RecordIDOffset + QLMRecordIDSize] = static_cast<char>(bfInserted);
    if (alike)
        blank_ = record_;
}

void TQLMResultRowWriter::PostBuilt(char* buffer) {
    TQLMCursor& cursor = *cursor_;
    if (sortedRows_ != nullptr) {
        sortedRows_->Add(buffer);
        cursor.LastErrorCode = 0;
        cursor.LastErrorMessage.clear();
        return;
    }
    if (plainRows_ != nullptr) {
        using TPlainAppend = TQLMPlainRowAppender::TPlainAppend;
        const TPlainAppend appended = plainRows_->AppendPlainRow(cursor, buffer);
        if (appended != TPlainAppend::NotPlain) {
            // What the post leaves in the cursor.
            cursor.LastErrorCode =
                appended == TPlainAppend::Appended ? 0 : TQLMLocalCursor::erInsertFailed;
            cursor.LastErrorMessage.clear();
            if (appended == TPlainAppend::Refused) {
                cursor.LastErrorMessage = "Error adding record";
                DatabaseError(cursor.LastErrorMessage, &table_);
            }
            return;
        }
        plainRows_ = nullptr; // the table has more to it: every row is posted
    }
    void* const parked = cursor.RecordBuffer;
    cursor.RecordBuffer = buffer;
    cursor.OldRecordBuffer = nullptr;
    try {
        cursor.PostRecord(true);
    } catch (...) {
        cursor.RecordBuffer = parked;
        throw;
    }
    cursor.RecordBuffer = parked;
    if (cursor.LastErrorCode != 0)
        DatabaseError(cursor.LastErrorMessage.empty() ? "Error adding record"
                                                      : cursor.LastErrorMessage,
                      &table_);
}

void TQLMResultRowWriter::AppendThroughDataSet() {
    for (size_t i = 0; i < values_.size(); ++i) {
        const int32_t place = blobsGiven_ ? blobPlaces_[i] : -1;
        if (place >= 0 && givenBlobs_[static_cast<size_t>(place)]) {
            const auto k = static_cast<size_t>(place);
            TakeBlobValue(*values_[i], fieldTypes_[i],
                          storedBlobs_[k].Value(TQLMCompressedBLOBDescriptor::SettingsOf(
                              *cursor_->FieldDefs->GetFieldDef(fieldNumbers_[i]))));
            continue;
        }
        if (!FromStoredRow(static_cast<int32_t>(i)))
            continue;
        const TStoredSource& source = sources_[i];
        // A walked row is not the one its data set shows: its value is read
        // from its bytes, as the data set reads a stored column of its own;
        // a BLOB value was read whole when the row was taken.
        const auto blob = std::find(blobFields_.begin(), blobFields_.end(), i);
        const auto k = static_cast<size_t>(blob - blobFields_.begin());
        if (walkedRow_ != nullptr && blob != blobFields_.end() && compressed_[k])
            TakeBlobValue(*values_[i], fieldTypes_[i],
                          storedBlobs_[k].Value(TQLMCompressedBLOBDescriptor::SettingsOf(
                              *source.cursor->FieldDefs->GetFieldDef(source.tableNo))));
        else if (walkedRow_ != nullptr && blob != blobFields_.end())
            TakeBlobValue(*values_[i], fieldTypes_[i], blobs_[k]);
        else if (walkedRow_ != nullptr)
            source.cursor->ReadStoredValue(*values_[i], source.tableNo, RowOf(i), true);
        else
            source.dataSet->GetFieldValue(*values_[i], source.tableNo, true, true);
    }
    table_.Insert();
    for (size_t i = 0; i < values_.size(); ++i)
        table_.SetFieldValue(*values_[i], static_cast<int32_t>(i), true);
    table_.Post();
}
