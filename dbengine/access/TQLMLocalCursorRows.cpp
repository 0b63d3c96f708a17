// The local cursor's choice of rows and their order (indexes, ranges,
// filters, projection), the searches for a row, and the BLOB streams of the
// current row.
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMValueScope.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMFileReadHold.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableData.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

const char* const kInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";

} // namespace

// ---- indexes

TQLMIndexDefs* TQLMLocalCursor::GetIndexDefs() {
    // Definitions are refreshed from the table only when the cursor already holds some and the
    // open table has an index manager; otherwise the held list, possibly null, is returned
    // unchanged.
    if (IndexDefs && tableData_ != nullptr && tableData_->IndexManager() != nullptr)
        CopyIndexDefsOf(*tableData_);
    return IndexDefs.get();
}

void TQLMLocalCursor::AddIndex(const TQLMIndexDef& definition) {
    TQLMTableData& table = OpenedTable();
    const TQLMIndexDefs* indexes = GetIndexDefs();
    // The name is checked against the definitions just refreshed; with no definitions at all, the
    // table's AddIndex alone decides about duplicates.
    if (indexes != nullptr && indexes->FindIndexDef(definition.Name) != nullptr)
        throw EQLMException::CreateFmt(20022, "Cannot create index '%s'. Index already exists",
                                       {definition.Name});
    table.AddIndex(definition, *this);
    // The cursor's held index and constraint definitions are reloaded, so the next GetIndexDefs
    // and the next name check see the new index.
    RefreshIndexAndConstraintDefs();
}

void TQLMLocalCursor::DeleteIndex(const std::string& indexName) {
    TQLMTableData& table = OpenedTable();
    const TQLMIndexDefs* indexes = GetIndexDefs();
    // With no definitions the index counts as not found and error 20021 is raised.
    const TQLMIndexDef* definition = indexes ? indexes->FindIndexDef(indexName) : nullptr;
    if (definition == nullptr)
        throw EQLMException::CreateFmt(20021, "Cannot delete index '%s'. Index not found",
                                       {indexName});
    // The table removes the index by its object ID, not by name.
    table.DeleteIndex(definition->ObjectID, this);
    RefreshIndexAndConstraintDefs();
}

void TQLMLocalCursor::DeleteAllIndexes() {
    OpenedTable().DeleteAllIndexes(*this);
    RefreshIndexAndConstraintDefs();
}

void TQLMLocalCursor::FindIndexForFields(const std::vector<std::string>* fieldNames,
                                         const std::vector<std::string>* directions,
                                         const std::vector<std::string>* caseOptions,
                                         std::string& indexName) {
    // The search is the table's; any of the three lists may be null, and indexName is overwritten
    // with whatever the table returns.
    indexName = OpenedTable().FindIndexNameForFields(*this, fieldNames, directions, caseOptions);
}

// ---- restrictions: each change makes the next read rebuild the set of
// passing rows

void TQLMLocalCursor::ResetRecordBitmap() {
    // The bitmap is only deactivated, not freed, so the next read rebuilds it; a cursor without
    // one has nothing to reset.
    if (RecordBitmap)
        RecordBitmap->SetActive(false);
}

// A text the parser refuses leaves an empty condition, which every row
// passes; the set of passing rows is rebuilt in either case.
void TQLMLocalCursor::SetFilter(const std::string& filterText, bool caseInsensitive,
                                bool partialCompare) {
    // The old condition is gone before parsing, so a failed parse cannot leave it in force.
    FilterExpression.reset();
    FilterExpression = CreateScanExpression();
    try {
        FilterExpression->ParseFilter(this, filterText, caseInsensitive, partialCompare);
    } catch (...) {
        // The bitmap is reset on failure too, since the condition has already changed.
        ResetRecordBitmap();
        throw;
    }
    ResetRecordBitmap();
}

void TQLMLocalCursor::ClearFilter() {
    FilterExpression.reset();
    ResetRecordBitmap();
}

void TQLMLocalCursor::SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) {
    // A null expression clears the second filter; a non-null one is bound to this cursor so that
    // its field references resolve against it.
    SecondFilterExpression = std::move(expression);
    if (SecondFilterExpression)
        SecondFilterExpression->BindToCursor(this);
}

// ---- projection

// The new list is built whole before it replaces the old one, so a refused
// name leaves the cursor showing what it showed.
void TQLMLocalCursor::SetProjection(const std::vector<std::string>& fieldNames,
                                    const std::vector<std::string>& displayNames) {
    // The two lists pair up by position, so their sizes must match.
    if (fieldNames.size() != displayNames.size())
        throw EQLMException::CreateFmt(
            10321, "Error - different lists length. L1 = %d, L2 = %d",
            {static_cast<int32_t>(fieldNames.size()), static_cast<int32_t>(displayNames.size())});
    if (fieldNames.empty())
        throw EQLMException(10322, "No fields were specified while setting projection");
    auto visible = std::make_unique<TQLMFieldDefs>();
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        // Without table field definitions every name is refused; otherwise the name gives the
        // table column number.
        const int32_t tableNo = FieldDefs ? FieldDefs->IndexOfName(fieldNames[i]) : -1;
        if (tableNo < 0)
            throw EQLMException::CreateFmt(10323, "Cannot find field %s", {fieldNames[i]});
        TQLMFieldDef* column = visible->AddFieldDef();
        column->Assign(*FieldDefs->GetFieldDef(tableNo));
        // TableFieldNumber maps the visible column back to its table column; TableFieldOfBlob
        // relies on it.
        column->TableFieldNumber = tableNo;
        // An empty display name keeps the table column's name; a longer one keeps only its first
        // 255 characters, so a 300-character name loses its last 45.
        if (!displayNames[i].empty())
            column->Name = displayNames[i].substr(0, 255);
    }
    VisibleFieldDefs = std::move(visible);
}

// ---- finding rows

bool TQLMLocalCursor::Locate(const std::vector<std::string>& keyFields,
                             const std::vector<const TQLMVariant*>& keyValues, bool caseInsensitive,
                             bool partialKey) {
    TQLMTableData& table = OpenedTable();
    std::unique_ptr<TQLMScanExpression> expression = CreateScanExpression();
    // The expression holds the comparison of the key fields with the given values; LocateFirst
    // walks the rows with it.
    expression->PrepareLocate(this, keyFields, keyValues, caseInsensitive, partialKey);
    // One look at a shared file for the whole walk, not one per row.
    TQLMFileReadHold reading(&table.Database());
    return table.LocateFirst(*this, expression.get());
}

bool TQLMLocalCursor::SeekKey(int32_t searchKind) {
    // searchKind is narrowed to one byte, so a value outside 0..255 wraps, e.g. 257 becomes 1.
    return OpenedTable().FindKey(*this, static_cast<uint8_t>(searchKind));
}

TQLMGetRecordResult TQLMLocalCursor::SeekKeyRecord(int32_t searchKind) {
    // The table's raw result is taken as a TQLMGetRecordResult without any check.
    return static_cast<TQLMGetRecordResult>(
        OpenedTable().FindKeyRecord(*this, static_cast<uint8_t>(searchKind)));
}

// ---- BLOB streams

TQLMLocalBLOBStream& TQLMLocalCursor::BlobAt(size_t index, int32_t nativeError) const {
    // Both an empty slot and a stream of another type raise, each with the caller's error code.
    auto* stream = dynamic_cast<TQLMLocalBLOBStream*>(OpenBlobStreams[index].get());
    if (stream == nullptr)
        throw EQLMException(nativeError, "Nil pointer occured");
    return *stream;
}

int32_t TQLMLocalCursor::TableFieldOfBlob(int32_t fieldNo, int32_t badNumberCode) const {
    const int32_t count = GetVisibleFieldCount();
    // fieldNo counts visible columns, not table columns; with 3 visible fields, fieldNo 3 raises.
    if (fieldNo < 0 || fieldNo >= count)
        throw EQLMException::CreateFmt(badNumberCode, kInvalidFieldNumber, {fieldNo, count});
    return VisibleFieldDefs->GetFieldDef(fieldNo)->TableFieldNumber;
}

TQLMStream* TQLMLocalCursor::OpenBlob(bool /*inserting*/, int32_t fieldNo, TQLMBlobOpenMode mode) {
    const int32_t tableNo = TableFieldOfBlob(fieldNo, 10110);
    if (tableData_ == nullptr)
        throw EQLMException(10113, "Nil pointer occured");
    // A column may have any number of read streams but at most one stream that is not read-only; a
    // second writing open of the same column raises 10115.
    if (mode != bomRead)
        for (size_t i = 0; i < OpenBlobStreams.size(); ++i) {
            const TQLMLocalBLOBStream& open = BlobAt(i, 10114);
            if (open.FieldNo() == tableNo && open.OpenMode() != bomRead)
                throw EQLMException::CreateFmt(
                    10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                    {tableNo, FieldDefs->GetFieldDef(tableNo)->Name});
        }
    // The list owns the stream; the returned pointer stays valid only until CloseBlob or
    // CloseBlobs erases it.
    OpenBlobStreams.push_back(tableData_->OpenBLOBStream(*this, mode, tableNo));
    return OpenBlobStreams.back().get();
}

// Every stream of the column leaves the list, also when storing one fails;
// the first failure is reported.
void TQLMLocalCursor::CloseBlob(int32_t fieldNo) {
    const int32_t tableNo = TableFieldOfBlob(fieldNo, 10118);
    if (tableData_ == nullptr)
        throw EQLMException(10119, "Nil pointer occured");
    std::exception_ptr failure;
    // i advances only past streams of other columns, because erasing at i moves the next stream
    // into place i.
    for (size_t i = 0; i < OpenBlobStreams.size();) {
        TQLMLocalBLOBStream& stream = BlobAt(i, 10120);
        if (stream.FieldNo() != tableNo) {
            ++i;
            continue;
        }
        // After the first save failure, the column's remaining writable streams are dropped
        // unsaved.
        if (stream.OpenMode() != bomRead && !failure) {
            try {
                tableData_->SaveBLOBStream(*this, tableNo, stream);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        OpenBlobStreams.erase(OpenBlobStreams.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Closing a column closes every stream of it, so a column with a stream
// open elsewhere goes the stream's way.
bool TQLMLocalCursor::ReadPlainBlob(int32_t fieldNo, std::string& bytes) {
    const int32_t tableNo = TableFieldOfBlob(fieldNo, 10110);
    if (tableData_ == nullptr)
        throw EQLMException(10113, "Nil pointer occured");
    // The whole-value path is used only with no stream open and the shortcut on; false tells the
    // caller to read through a stream instead.
    if (!OpenBlobStreams.empty() || !QLMShortcuts::On(QLMShortcuts::TShortcut::WholeBlobs))
        return false;
    // A negative FullLength copies nothing.
    if (const TQLMRowBlobs::TValue* value = ValueReadWithRow(tableNo, true)) {
        bytes.assign(value->Bytes().data(),
                     static_cast<size_t>(std::max<int64_t>(value->FullLength, 0)));
        return true;
    }
    // Not held with the row, so the table reads the value itself.
    return tableData_->ReadPlainBLOB(*this, tableNo, bytes);
}

bool TQLMLocalCursor::ReadStoredBlob(int32_t fieldNo, TQLMStoredBlob& value) {
    const int32_t tableNo = TableFieldOfBlob(fieldNo, 10110);
    if (tableData_ == nullptr)
        throw EQLMException(10113, "Nil pointer occured");
    if (!OpenBlobStreams.empty() || !QLMShortcuts::On(QLMShortcuts::TShortcut::WholeBlobs))
        return false;
    if (const TQLMRowBlobs::TValue* read = ValueReadWithRow(tableNo, false)) {
        // Tag carries the block count of the value read with the row.
        value.BlockCount = read->Tag;
        value.UncompressedSize = read->FullLength;
        value.Bytes.assign(read->Bytes());
        return true;
    }
    return tableData_->ReadStoredBLOB(*this, tableNo, value);
}

void TQLMLocalCursor::CheckValueReadWithRow(int32_t tableNo, const void* buffer,
                                            const TQLMRowBlobs::TValue& value) {
    TQLMPageManager* pages = tableData_ != nullptr ? tableData_->GetPageManager() : nullptr;
    TQLMPageManager::TStamp now;
    // The check runs only for a stamped value whose stamp equals the page manager's current one,
    // that is, when the pages have not changed since the value was read.
    if (!value.Stamped || pages == nullptr || !pages->TakeStamp(now) || !(now == value.Stamp))
        return;
    TQLMStoredBlob stored;
    // While onRow lives, the stored read works against the given row buffer.
    const TQLMValueScope onRow(RecordBuffer, const_cast<void*>(buffer));
    // Any difference in block count, uncompressed size or bytes means the held value is not its
    // item's, and a logic_error is raised.
    if (!tableData_->ReadStoredBLOB(*this, tableNo, stored) || stored.BlockCount != value.Tag ||
        stored.UncompressedSize != value.FullLength || stored.Bytes != value.Bytes())
        throw std::logic_error("the value of field " + std::to_string(tableNo) + " of table " +
                               TableName + " read with its row is not its item's");
}

// A value the row's load read stands for the buffer's column as the row's
// texts in the buffer stand for theirs (TQLMRowBlobs). A plain read of a
// compressed value goes through its stream: it asks for nothing.
const TQLMRowBlobs::TValue* TQLMLocalCursor::ValueReadWithRow(int32_t tableNo, bool plain) {
    // Without row BLOB holding, or with its shortcut off, nothing is served or asked for.
    if (RowBlobs == nullptr || !QLMShortcuts::On(QLMShortcuts::TShortcut::HeldBlobReads))
        return nullptr;
    // Served returns the value only if the row's load already read it for this buffer and this
    // kind of read.
    if (const TQLMRowBlobs::TValue* value = rowBlobs_.Served(tableNo, RecordBuffer, plain))
        return value;
    const TQLMFieldDef& field = *FieldDefs->GetFieldDef(tableNo);
    // Only BLOB and memo columns are asked for, and a plain read asks only for an uncompressed
    // one; null is still returned, so this read goes to the table.
    if ((field.DataType == bftBlob || field.DataType == bftMemo) &&
        (!plain || field.BLOBCompressionAlgorithm == 0))
        rowBlobs_.Ask(tableNo, RecordBuffer);
    return nullptr;
}

bool TQLMLocalCursor::WritePlainBlob(int32_t fieldNo, const std::string& bytes) {
    const int32_t tableNo = TableFieldOfBlob(fieldNo, 10110);
    if (tableData_ == nullptr)
        throw EQLMException(10113, "Nil pointer occured");
    // The table write is attempted only when no stream is open and the shortcut is on; false means
    // the caller must write through a stream.
    return OpenBlobStreams.empty() && QLMShortcuts::On(QLMShortcuts::TShortcut::WholeBlobs) &&
           tableData_->WritePlainBLOB(*this, tableNo, bytes);
}

// Unlike CloseBlob, nothing is saved: the streams are just erased, either all of them or only the
// writable ones.
void TQLMLocalCursor::CloseBlobs(bool writableOnly) {
    for (size_t i = 0; i < OpenBlobStreams.size();) {
        if (writableOnly && BlobAt(i, 10121).OpenMode() == bomRead) {
            ++i;
            continue;
        }
        // Reached for an empty slot only when writableOnly is false, since BlobAt already raises
        // for one otherwise.
        if (!OpenBlobStreams[i])
            throw EQLMException(10121, "Nil pointer occured");
        OpenBlobStreams.erase(OpenBlobStreams.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
