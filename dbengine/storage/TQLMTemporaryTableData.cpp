/*
 * Stores a temporary table: its rows go to a TQLMTemporaryRecordManager (memory first, then a
 * spill file), and each BLOB value is appended to one temporary stream behind a 20-byte header,
 * with the row's column slot holding that header's offset. Every public entry point takes the
 * table's lock before it touches rows, BLOB file or cursors, and the sorted-intake storage's
 * Holding takes the same lock. A sort into an empty, plain table returns a TQLMSortedRowIntake
 * whose TSortedRowStorage writes rows and values back here; the key order it reports is kept in
 * sortedRows_ until TakeRowsInKeyOrder hands it over once. Key texts read for index comparisons
 * are cached by BLOB offset in keyTexts_, and that cache is cleared whenever the BLOB file is
 * replaced. The saved form is the field definitions, the index state, the rows, an int64 BLOB size
 * and then the BLOB bytes, and LoadFromStream reads them back in that order.
 */
#include "dbengine/storage/TQLMTemporaryTableData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCompressedBLOBStream.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMTemporaryStream.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMStreamCopy.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMDatabaseDataLock.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMSortedRowIntake.h"
#include "dbengine/storage/TQLMTableDataLock.h"
#include "dbengine/storage/TQLMTemporaryRecordManager.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Header layout, little-endian: int32 block count at byte 0, int64 uncompressed size at byte 4 and
// int64 stored length at byte 12, so 4 + 8 + 8 = 20 bytes. The stored value's bytes follow it
// directly.
constexpr int32_t kBlobHeaderSize = 20;

} // namespace

// A negative recordMemoryLimit lets MakeRecordManager derive the row limit from memory, and the
// BLOB file size from the available memory. The page manager created here holds the indexes'
// pages.
TQLMTemporaryTableData::TQLMTemporaryTableData(TQLMDatabaseData& database, std::string tableName,
                                               int32_t recordMemoryLimit, size_t keyTextBytes,
                                               size_t sortBytes)
    : TQLMOwnPagesTableData(database, std::move(tableName), 10132), keyTexts_(keyTextBytes),
      sortBytes_(sortBytes), recordMemoryLimit_(recordMemoryLimit),
      pages_(std::make_unique<TQLMTemporaryPageManager>()) {
    SetTemporaryTable(true);
    SetMemoryTable(false);
}

// The indexes keep their pages in this object's page manager.
TQLMTemporaryTableData::~TQLMTemporaryTableData() {
    // The body runs before the members are destroyed, so pages_ still exists while the managers
    // are freed.
    FreeManagers();
}

TQLMTemporaryRecordManager* TQLMTemporaryTableData::Rows() const {
    // The record manager is only ever set from MakeRecordManager (CreateRecordManager,
    // LoadFromStream), so the downcast holds. It is nullptr before one is set, which is why
    // callers test Rows().
    return static_cast<TQLMTemporaryRecordManager*>(RecordManager());
}

const TQLMFileStream* TQLMTemporaryTableData::BlobFile() const noexcept {
    return blobFile_ ? blobFile_->File() : nullptr;
}

std::unique_ptr<TQLMTemporaryStream>
TQLMTemporaryTableData::NewBlobFile(const TQLMTemporaryRecordManager& rows) const {
    // With an explicit row limit the stream gets the bytes those rows take in memory, for example
    // 1000 rows × 64 bytes = 64000. Otherwise it gets a tenth of the available memory.
    return std::make_unique<TQLMTemporaryStream>(
        recordMemoryLimit_ >= 0 ? int64_t{rows.MemoryLimit()} * rows.RecordBufferSize
                                : MemoryManager().GetAvailableMemory() / 10);
}

void TQLMTemporaryTableData::CommitPages(int32_t sessionID) {
    pages_->CommitSessionPages(sessionID);
}

std::unique_ptr<TQLMTemporaryRecordManager>
TQLMTemporaryTableData::MakeRecordManager(int32_t recordSize) const {
    // Never more than a tenth of the memory there is.
    const auto rowBytes = std::min<int64_t>(static_cast<int64_t>(kRowMemoryBytes),
                                            MemoryManager().GetAvailableMemory() / 10);
    const int32_t limit = recordMemoryLimit_ >= 0
                              ? recordMemoryLimit_
                              : static_cast<int32_t>(rowBytes / std::max(recordSize, 1));
    auto rows = std::make_unique<TQLMTemporaryRecordManager>(recordSize, kWriteBufferRecords,
                                                             kGrowthStep, limit);
    // Every path to the rows runs under this table's lock: its own entry
    // points take it, and the shared table steps that reach the rows
    // (navigation, reads, searches, index steps) run inside them.
    rows->SetOwnerSerialises(true);
    return rows;
}

TQLMBaseRecordManager* TQLMTemporaryTableData::CreateRecordManager(int32_t /*mapFileID*/) {
    // Replaces any current record manager with an empty one sized to the table's record buffer.
    // The map file ID plays no part here.
    TQLMTableDataLock lock(*this);
    SetRecordManager(MakeRecordManager(GetRecordBufferSize()));
    return RecordManager();
}

// ---- rows through a sort

// The sorted rows go to the table's rows and BLOB file, under the table's
// lock (Holding).
class TQLMTemporaryTableData::TSortedRowStorage : public TQLMSortedRowIntake::TStorage {
public:
    // Keeps a reference to the table and a fixed session, so the table must outlive the intake
    // that owns this storage.
    TSortedRowStorage(TQLMTemporaryTableData& table, int32_t sessionID)
        : table_(table), sessionID_(sessionID) {}

    // The value is appended to the BLOB file like any plain value. The slot gets its offset and
    // its null bit is cleared.
    void StoreValue(void* record, int32_t fieldNo, std::string_view bytes) override {
        const TQLMFieldDef& field = *table_.FieldManager()->FieldDefs().GetFieldDef(fieldNo);
        table_.PointSlotAt(record, fieldNo, field, table_.AppendPlainValue(bytes));
    }
    void AppendRow(const void* record) override {
        TQLMRecordID id;
        TQLMTemporaryRecordManager& rows = *table_.Rows();
        void* bytes = const_cast<void*>(record); // appends copy the row
        // The in-memory append is tried first. It declines when the block must grow or the row
        // must spill, and InsertRecord then takes the row. Only a false result from both ends in
        // 11301, since InsertRecord raises its own reasons.
        if (!rows.AppendInMemory(bytes, id) && !rows.InsertRecord(bytes, id, sessionID_))
            throw EQLMException(11301, "Error adding record");
    }
    // Reads every stored row back in number order, each one by its own ID with nmCurrent. One
    // buffer is reused, so `take` must copy the row before the next read. The rows are emptied
    // only after all of them were taken, so an exception on the way leaves them stored.
    void TakeBackRows(const std::function<void(const void* record)>& take) override {
        TQLMTemporaryRecordManager& rows = *table_.Rows();
        std::vector<uint8_t> record(static_cast<size_t>(rows.RecordBufferSize));
        TQLMNavigationRequest request;
        request.SessionID = sessionID_;
        request.RecordBuffer = record.data();
        for (int64_t row = 0; row < rows.RecordCount; ++row) {
            request.Mode = nmCurrent;
            request.RecordID = TQLMTemporaryRecordManager::RecordIDOf(static_cast<uint64_t>(row));
            rows.Navigate(request);
            if (request.Result != nrFound)
                throw EQLMException(10127, "Error retreiving record");
            take(record.data());
        }
        rows.EmptyTable(sessionID_);
    }
    // The index built over them keeps its pages past its share in the file;
    // every cursor stands before the rows now there.
    void RowsStored(std::vector<TQLMIndexColumn> columns, TQLMRowsInKeyOrder rows,
                    size_t runs) override {
        // Caps the page manager's memory at kIndexMemoryBytes worth of pages. With 4096-byte
        // pages, for instance, each 4096 bytes of that budget is one page.
        table_.NoteSortRuns(runs);
        table_.pages_->LimitMemoryPages(
            static_cast<int32_t>(kIndexMemoryBytes / table_.pages_->PageSize()));
        // The column list is kept with the key order so that TakeRowsInKeyOrder can check that an
        // index asks for the same keys.
        table_.sortedRows_.emplace(std::move(columns), std::move(rows));
        for (TQLMCursor* each : table_.Cursors()) {
            // A default record ID together with BeforeFirst puts every cursor ahead of row 0,
            // whatever it pointed at before.
            each->CurrentRecordID = TQLMRecordID{};
            each->BeforeFirst = true;
            each->AfterLast = false;
        }
    }

    // The lock is released when work returns or throws.
    void Holding(const std::function<void()>& work) override {
        TQLMTableDataLock lock(table_);
        work();
    }

private:
    TQLMTemporaryTableData& table_;
    int32_t sessionID_;
};

// Returns nullptr, so the caller takes another route, unless the table has a record manager, no
// rows, no indexes and no constraints. Any key order kept from an earlier sort is dropped first.
std::unique_ptr<TQLMSortedRows>
TQLMTemporaryTableData::SortRows(TQLMCursor& cursor, const TQLMIndexDef& index,
                                 const TQLMSortRequest& request,
                                 const TQLMSortedRows::TKept& kept) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    const TQLMBaseConstraintManager* constraints = ConstraintManager();
    if (!Rows() || Rows()->RecordCount > 0 || HasIndexes() ||
        (constraints && constraints->ConstraintDefs().GetCount() > 0))
        return nullptr;
    sortedRows_.reset();
    const size_t budget = request.BudgetBytes > 0 ? request.BudgetBytes : SortBudgetBytes();
    const auto recordSize = static_cast<size_t>(Rows()->RecordBufferSize);
    // A small result's rows are stored as they come and its index is built
    // from their keys sorted: they stay within an eighth of the budget and
    // in memory.
    size_t inPlace = 0;
    // Example: a budget of 64 MB allows 8 MB, and a limit of 10,000 rows of 100 bytes allows
    // 1,000,000 bytes, so inPlace is 1,000,000. With the shortcut off it stays 0. std::max turns a
    // negative limit into 0.
    if (QLMShortcuts::On(QLMShortcuts::TShortcut::KeyOrderBuild))
        inPlace = std::min(budget / 8,
                           static_cast<size_t>(std::max(Rows()->MemoryLimit(), 0)) * recordSize);
    return std::make_unique<TQLMSortedRowIntake>(
        index,
        TQLMSortedRowIntake::TTable{.Fields = *FieldManager(),
                                    .Texts = this,
                                    .RecordSize = recordSize,
                                    .BudgetBytes = budget,
                                    .InPlaceBytes = inPlace,
                                    .Cursor = cursor},
        request, kept, std::make_unique<TSortedRowStorage>(*this, sessionID));
}

namespace {

// Columns must match in count and, position by position, in field name, direction and case
// sensitivity.
bool SameKeys(const std::vector<TQLMIndexColumn>& columns, const TQLMIndexDef& index) {
    if (static_cast<int32_t>(columns.size()) != index.GetColumnCount())
        return false;
    for (int32_t i = 0; i < index.GetColumnCount(); ++i) {
        const TQLMIndexColumn& x = columns[static_cast<size_t>(i)];
        const TQLMIndexColumn& y = index.GetColumn(i);
        if (x.FieldName != y.FieldName || x.Descending != y.Descending ||
            x.CaseInsensitive != y.CaseInsensitive)
            return false;
    }
    return true;
}

} // namespace

// The kept order is handed out only if the keys match and the row count still equals the number of
// rows it arrived with, so no rows came or went since. sortedRows_ is reset in every case, so a
// second call gets nullopt.
std::optional<TQLMRowsInKeyOrder>
TQLMTemporaryTableData::TakeRowsInKeyOrder(const TQLMIndexDef& index) {
    TQLMTableDataLock lock(*this);
    std::optional<TQLMRowsInKeyOrder> rows;
    if (sortedRows_ && SameKeys(sortedRows_->first, index) && Rows() &&
        Rows()->RecordCount == static_cast<int64_t>(sortedRows_->second.Arrival.size()))
        rows = std::move(sortedRows_->second);
    sortedRows_.reset();
    return rows;
}

// A place is taken as a record number, so place 7 is row 7.
TQLMRecordID TQLMTemporaryTableData::RecordIDOfPlace(uint32_t place) {
    return TQLMTemporaryRecordManager::RecordIDOf(place);
}

// Only foreign keys are refused; every other constraint type passes.
void TQLMTemporaryTableData::CheckConstraintsSupported(const TQLMConstraintDefs& constraintDefs) {
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i)
        if (constraintDefs.GetConstraintDef(i)->ConstraintType() == ctForeignKey)
            throw EQLMException(11426, "Foreign keys are not supported in temporary tables");
}

void TQLMTemporaryTableData::CreateBlobStorage() {
    if (HasBlobs())
        UseBlobFile(NewBlobFile(*Rows()));
}

// Cached key texts are found by offset in the old file, so they must go with it, or offsets in the
// new file would return stale text.
void TQLMTemporaryTableData::UseBlobFile(std::unique_ptr<TQLMTemporaryStream> file) {
    blobFile_ = std::move(file);
    keyTexts_.Clear();
}

// The rows go before the BLOB file, so that a refused emptying loses no
// value; a table with BLOB columns gets a fresh, empty BLOB file.
void TQLMTemporaryTableData::EmptyTable(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    // The general table state is emptied before the rows. Pages are then committed for both the
    // engine session and the cursor's session.
    TQLMTableData::EmptyTable(cursor);
    if (Rows())
        Rows()->EmptyTable(sessionID);
    // The BLOB file becomes nullptr when the table has no BLOB columns or no rows.
    UseBlobFile(HasBlobs() && Rows() ? NewBlobFile(*Rows()) : nullptr);
    CommitPages(EngineSessionID);
    CommitPages(sessionID);
}

// Under the database's lock, so that no cursor attaches between the last
// one leaving and the table going.
void TQLMTemporaryTableData::DetachCursor(TQLMCursor& cursor) {
    TQLMDatabaseData& database = Database();
    TQLMDatabaseDataLock lock(database);
    // When the last cursor leaves, the table is deleted unless that cursor asked to keep it.
    TQLMTableData::DetachCursor(cursor);
    if (Cursors().empty() && !cursor.KeepTemporaryTable)
        DeleteTable(cursor.Session, true, false);
}

// ---- record IDs and numbers

int64_t TQLMTemporaryTableData::RecordIDToRowID(const TQLMRecordID& recordID) {
    // The row ID is the 0-based record number, which is the order the row arrived in.
    return static_cast<int64_t>(TQLMTemporaryRecordManager::RecordNumber(recordID));
}

void TQLMTemporaryTableData::RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) {
    recordID = TQLMTemporaryRecordManager::RecordIDOf(static_cast<uint64_t>(rowID));
}

// Compared by record number, so the page item number outranks the page number. PageItemNo 1 with
// PageNo 5 is 2^32 + 5, above PageNo 7 with PageItemNo 0.
int TQLMTemporaryTableData::CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) {
    const uint64_t x = TQLMTemporaryRecordManager::RecordNumber(a);
    const uint64_t y = TQLMTemporaryRecordManager::RecordNumber(b);
    return x == y ? 0 : x > y ? 1 : -1;
}

void TQLMTemporaryTableData::SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    // Record numbers here are 1-based: recNo 5 is row 4, and any recNo of 1 or less, 0 and
    // negatives included, is row 0.
    cursor.CurrentRecordID =
        TQLMTemporaryRecordManager::RecordIDOf(static_cast<uint64_t>(recNo <= 1 ? 0 : recNo - 1));
}

int64_t TQLMTemporaryTableData::GetPhysicalRecNo(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    // Adds 1 back, so row 4 reads as record number 5.
    return static_cast<int64_t>(TQLMTemporaryRecordManager::RecordNumber(cursor.CurrentRecordID)) +
           1;
}

int64_t TQLMTemporaryTableData::GetPhysicalRecordCount() {
    TQLMTableDataLock lock(*this);
    if (!Rows())
        throw EQLMException(10133, "Nil pointer occured");
    return Rows()->RecordCount;
}

// ---- records

uint8_t TQLMTemporaryTableData::GetRecord(TQLMCursor& cursor, uint8_t mode) {
    TQLMTableDataLock lock(*this);
    TQLMTemporaryRecordManager* rows = Rows();
    const bool storageOrder = mode == nmCurrent || !cursor.IsIndexActive();
    if (!rows || !IndexManager() || !cursor.RecordBuffer || !storageOrder || cursor.IsRestricted())
        return GetRecordHeld(cursor, mode);
    const int32_t sessionID = TakeSession(cursor);
    // An empty table answers nrEOF and leaves the cursor as it is.
    if (rows->RecordCount == 0)
        return nrEOF;
    // A step forward to a row in memory reads it from there, as the
    // general move would.
    uint64_t next = 0;
    // AfterLast is excluded because the row after the last is not a next row. From BeforeFirst it
    // reads row 0; from row 3 it reads row 4.
    if (mode == nmNext && !cursor.AfterLast &&
        rows->ReadNextInMemory(TQLMTemporaryRecordManager::RecordNumber(cursor.CurrentRecordID),
                               cursor.BeforeFirst, cursor.RecordBuffer, next)) {
        cursor.CurrentRecordID = TQLMTemporaryRecordManager::RecordIDOf(next);
        cursor.BeforeFirst = false;
        return nrFound;
    }
    TQLMNavigationRequest request;
    request.SessionID = sessionID;
    request.Mode = mode;
    request.RecordID = cursor.CurrentRecordID;
    request.RecordBuffer = cursor.RecordBuffer;
    // The cursor's BeforeFirst and AfterLast flags go along as FromStart and FromEnd, so Navigate
    // can move from either end. TakeMove then puts the outcome on the cursor.
    request.FromStart = cursor.BeforeFirst ? 1 : 0;
    request.FromEnd = cursor.AfterLast ? 1 : 0;
    rows->Navigate(request);
    TakeMove(cursor, request);
    return request.Result;
}

bool TQLMTemporaryTableData::InsertRecord(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!Rows())
        throw EQLMException(10134, "Nil pointer occured");
    if (!cursor.RecordBuffer)
        throw EQLMException(10135, "Nil pointer occured");
    // The position is saved before the insert so that RepositionAfterInsert can restore it
    // afterwards.
    const TQLMCursorPosition saved = cursor.SavePositionRecord();
    TQLMRecordID id;
    // false means no row was stored, so the cursor and the indexes are left untouched.
    if (!Rows()->InsertRecord(cursor.RecordBuffer, id, sessionID))
        return false;
    cursor.CurrentRecordID = id;
    // The ID is set on the cursor first, because the index keys are inserted from the cursor.
    if (IndexManager())
        IndexManager()->InsertRecordKeys(cursor);
    if (HasIndexes())
        CommitPages(sessionID);
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    RepositionAfterInsert(cursor, saved);
    return true;
}

// The plain path applies only with no indexes, no constraints and a bitmap that is absent,
// inactive or collecting every row. NotPlain sends the caller to the general insert. No keys are
// written and no repositioning is done.
TQLMTemporaryTableData::TPlainAppend TQLMTemporaryTableData::AppendPlainRow(TQLMCursor& cursor,
                                                                            void* record) {
    TQLMTableDataLock lock(*this);
    const TQLMRecordBitmap* bitmap = cursor.RecordBitmap.get();
    const bool bitmapTakesAll = !bitmap || !bitmap->Active() || bitmap->CollectAll();
    const TQLMBaseConstraintManager* constraints = ConstraintManager();
    if (!Rows() || !record || HasIndexes() || !bitmapTakesAll ||
        (constraints && constraints->ConstraintDefs().GetCount() > 0))
        return TPlainAppend::NotPlain;
    const int32_t sessionID = TakeSession(cursor);
    TQLMRecordID id;
    if (!Rows()->AppendInMemory(record, id) && !Rows()->InsertRecord(record, id, sessionID))
        return TPlainAppend::Refused;
    cursor.CurrentRecordID = id;
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    return TPlainAppend::Appended;
}

int64_t TQLMTemporaryTableData::DeleteAllRecords(TQLMCursor& /*cursor*/) {
    // Every call raises 11301.
    throw EQLMException(11301, "Error - operation is not supported");
}

// ---- BLOB values

namespace {

// The offset of a value in the BLOB file, from the column's bytes.
int64_t OffsetOf(const TQLMCursor& cursor, const TQLMFieldDef& field) {
    // The slot holds the value's header offset as a little-endian int64.
    return GetLE<int64_t>(static_cast<const uint8_t*>(cursor.RecordBuffer) + field.BufferOffset);
}

} // namespace

// The header must fit whole: in a 100-byte file offset 80 passes and 81 is refused. The length
// must fit in the bytes after the header, so at offset 80 only a length of 0 passes. The file is
// left just after the header, so callers read the value bytes next.
TQLMTemporaryTableData::TStoredBlob TQLMTemporaryTableData::FindStoredBlob(int64_t offset) {
    TQLMStream& file = *blobFile_;
    const int64_t size = file.GetSize();
    if (offset < 0 || offset > size - kBlobHeaderSize)
        throw EQLMException::CreateFmt(10141,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       {offset, file.Position(), size});
    SetPositionExact(file, 10141, offset);
    uint8_t head[kBlobHeaderSize];
    ReadBufferExact(head, kBlobHeaderSize, file, 10142);
    const auto length = GetLE<int64_t>(head + 12);
    if (length < 0 || length > size - offset - kBlobHeaderSize)
        throw EQLMException::CreateFmt(10142,
                                       "Cannot read from stream. Position = %d, Stream size = "
                                       "%d, Block size = %d, Bytes Read = %d",
                                       {offset + kBlobHeaderSize, size, length, 0});
    return {GetLE<int32_t>(head), GetLE<int64_t>(head + 4), length};
}

std::unique_ptr<TQLMLocalBLOBStream>
TQLMTemporaryTableData::OpenBLOBStream(TQLMCursor& cursor, uint8_t openMode, int32_t fieldNo) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!blobFile_)
        throw EQLMException(10140, "Nil pointer occured");
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    TQLMCompressedBLOBDescriptor descriptor = BLOBDescriptorOf(field, 10420);
    // A stream that starts empty gets a fresh empty stream. Otherwise it gets a copy of the stored
    // bytes, and StoredValue fills the descriptor's sizes.
    const bool empty = BLOBStreamStartsEmpty(cursor, openMode, fieldNo);
    std::unique_ptr<TQLMTemporaryStream> stored =
        empty ? std::make_unique<TQLMTemporaryStream>()
              : StoredValue(OffsetOf(cursor, field), descriptor);
    return MakeBLOBStream(cursor, std::move(stored), descriptor, empty, fieldNo, openMode);
}

bool TQLMTemporaryTableData::ReadPlainBLOB(TQLMCursor& cursor, int32_t fieldNo,
                                           std::string& bytes) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!blobFile_)
        throw EQLMException(10140, "Nil pointer occured");
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    // A compressed column, or a value the stream would start empty for, returns false so the
    // caller reads it another way.
    if (field.BLOBCompressionAlgorithm != 0 ||
        BLOBStreamStartsEmpty(cursor, TQLMLocalBLOBStream::omRead, fieldNo))
        return false;
    BLOBDescriptorOf(field, 10420);
    ReadPlainAt(OffsetOf(cursor, field), bytes);
    return true;
}

bool TQLMTemporaryTableData::ReadStoredBLOB(TQLMCursor& cursor, int32_t fieldNo,
                                            TQLMStoredBlob& value) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!blobFile_)
        throw EQLMException(10140, "Nil pointer occured");
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    if (BLOBStreamStartsEmpty(cursor, TQLMLocalBLOBStream::omRead, fieldNo))
        return false;
    BLOBDescriptorOf(field, 10420);
    const TStoredBlob found = FindStoredBlob(OffsetOf(cursor, field));
    value.BlockCount = found.BlockCount;
    value.UncompressedSize = found.UncompressedSize;
    // The raw stored bytes are copied, compressed or not, together with the block count and size
    // needed to read them. A length of 0 leaves Bytes empty.
    value.Bytes.resize(static_cast<size_t>(found.Length));
    if (found.Length > 0)
        ReadBufferExact(value.Bytes.data(), static_cast<int32_t>(found.Length), *blobFile_, 10142);
    return true;
}

void TQLMTemporaryTableData::ReadPlainAt(int64_t offset, std::string& bytes) {
    // The span path is tried first. The header path reads the value after the header, sized by its
    // uncompressed size, which equals the stored length for values written by AppendPlainValue. A
    // negative size gives an empty string.
    if (ReadInPlace(offset, bytes))
        return;
    const TStoredBlob found = FindStoredBlob(offset);
    CheckPlainBLOBSize(found.Length, found.UncompressedSize);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(found.UncompressedSize, 0)));
    if (!bytes.empty())
        ReadBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), *blobFile_, 10142);
}

// The text is read into keyTextA_ or comes from the cache, so the view holds until the next
// KeyText-family call.
std::string_view TQLMTemporaryTableData::KeyText(int32_t fieldNo, const uint8_t* slot) {
    TQLMTableDataLock lock(*this);
    keyTexts_.MakeRoom();
    return KeyTextAt(*FieldManager()->FieldDefs().GetFieldDef(fieldNo), slot, keyTextA_);
}

// keep is false: the text may still come from the cache, but a fresh read is not added to it.
std::string_view TQLMTemporaryTableData::KeyTextOnce(int32_t fieldNo, const uint8_t* slot) {
    TQLMTableDataLock lock(*this);
    keyTexts_.MakeRoom();
    return KeyTextAt(*FieldManager()->FieldDefs().GetFieldDef(fieldNo), slot, keyTextA_, false);
}

// Room is made before the first text only: the second must leave the first
// where it is.
void TQLMTemporaryTableData::KeyTextPair(int32_t fieldNo, const uint8_t* slotA,
                                         const uint8_t* slotB, std::string_view& a,
                                         std::string_view& b) {
    TQLMTableDataLock lock(*this);
    keyTexts_.MakeRoom();
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    a = KeyTextAt(field, slotA, keyTextA_);
    // The second text goes to keyTextB_, so both views stay valid together.
    b = KeyTextAt(field, slotB, keyTextB_);
}

std::string_view TQLMTemporaryTableData::KeyTextAt(const TQLMFieldDef& field, const uint8_t* slot,
                                                   std::string& read, bool keep) {
    if (!blobFile_)
        throw EQLMException(10140, "Nil pointer occured");
    // The slot holds the value's offset, and that offset is the cache key. A found entry is
    // signalled by non-null data, so a cached empty text still counts as found.
    const auto offset = GetLE<int64_t>(slot);
    const bool cached = QLMShortcuts::On(QLMShortcuts::TShortcut::KeyTextCache);
    if (cached)
        if (const std::string_view kept = keyTexts_.Find(offset); kept.data() != nullptr)
            return kept;
    ReadValueAt(field, offset, read);
    // Only reads from the file are counted, not cache hits.
    ++keyTextReads_;
    // Keep stores a copy, and the view it returns points into the cache, not into `read`.
    return cached && keep ? keyTexts_.Keep(offset, read) : std::string_view(read);
}

void TQLMTemporaryTableData::ReadValueAt(const TQLMFieldDef& field, int64_t offset,
                                         std::string& bytes) {
    TQLMCompressedBLOBDescriptor descriptor = BLOBDescriptorOf(field, 10420);
    // Plain values are read as they are stored. Compressed ones are copied out into a temporary
    // stream and decompressed to UncompressedSize bytes.
    if (field.BLOBCompressionAlgorithm == 0) {
        ReadPlainAt(offset, bytes);
        return;
    }
    const std::unique_ptr<TQLMTemporaryStream> stored = StoredValue(offset, descriptor);
    TQLMCompressedBLOBStream value(*stored, descriptor, false, false);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(descriptor.UncompressedSize, 0)));
    if (!bytes.empty())
        ReadBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), value, 10142);
}

// FindStoredBlob leaves the file just after the header, so the copy takes exactly the stored
// bytes. The copy is rewound and the descriptor points at its start.
std::unique_ptr<TQLMTemporaryStream>
TQLMTemporaryTableData::StoredValue(int64_t offset, TQLMCompressedBLOBDescriptor& descriptor) {
    const TStoredBlob found = FindStoredBlob(offset);
    auto stored = std::make_unique<TQLMTemporaryStream>();
    CopyStreamBytes(*blobFile_, *stored, found.Length, 10142);
    stored->SetPosition(0);
    descriptor.BlockCount = found.BlockCount;
    descriptor.UncompressedSize = found.UncompressedSize;
    descriptor.StartPosition = 0;
    return stored;
}

bool TQLMTemporaryTableData::WritePlainBLOB(TQLMCursor& cursor, int32_t fieldNo,
                                            const std::string& bytes) {
    // Writes into the cursor's record buffer; AppendPlainBlob writes into a given record instead.
    return WritePlainBLOBInto(cursor, cursor.RecordBuffer, fieldNo, bytes);
}

bool TQLMTemporaryTableData::AppendPlainBlob(TQLMCursor& cursor, void* record, int32_t fieldNo,
                                             const std::string& bytes) {
    return WritePlainBLOBInto(cursor, record, fieldNo, bytes);
}

bool TQLMTemporaryTableData::AppendStoredBlob(TQLMCursor& cursor, void* record, int32_t fieldNo,
                                              const TQLMStoredBlob& value) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!blobFile_)
        throw EQLMException(10140, "Nil pointer occured");
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    TQLMCompressedBLOBDescriptor descriptor = BLOBDescriptorOf(field, 10420);
    descriptor.BlockCount = value.BlockCount;
    CheckBLOBBlockCount(descriptor);
    // A value with no uncompressed bytes is stored as null and nothing is written. The block count
    // is checked before that.
    if (value.UncompressedSize <= 0) {
        SetNullBit(record, fieldNo, true);
        return true;
    }
    const auto length = static_cast<int64_t>(value.Bytes.size());
    const int64_t offset =
        AppendBlobHeader({static_cast<int32_t>(value.BlockCount), value.UncompressedSize, length});
    if (length > 0)
        WriteBufferExact(value.Bytes.data(), static_cast<int32_t>(length), *blobFile_, 10145);
    PointSlotAt(record, fieldNo, field, offset);
    return true;
}

bool TQLMTemporaryTableData::WritePlainBLOBInto(TQLMCursor& cursor, void* record, int32_t fieldNo,
                                                const std::string& bytes) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!blobFile_)
        throw EQLMException(10140, "Nil pointer occured");
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    if (field.BLOBCompressionAlgorithm != 0)
        return false;
    BLOBDescriptorOf(field, 10420);
    // Compressed columns return false. Empty bytes become null without anything being written.
    if (bytes.empty()) {
        SetNullBit(record, fieldNo, true);
        return true;
    }
    PointSlotAt(record, fieldNo, field, AppendPlainValue(bytes));
    return true;
}

int64_t TQLMTemporaryTableData::AppendPlainValue(std::string_view bytes) {
    // -1 means the span append could not be used. The fallback writes the same form: block count
    // 0, then size and length both equal to the byte count, then the bytes.
    int64_t offset = AppendInPlace(bytes);
    if (offset < 0) {
        const auto size = static_cast<int64_t>(bytes.size());
        offset = AppendBlobHeader({0, size, size});
        WriteBufferExact(bytes.data(), static_cast<int32_t>(size), *blobFile_, 10145);
    }
    return offset;
}

// A value stored whole is the plain value it reads back: the bytes behind
// the header that its size counts.
bool TQLMTemporaryTableData::ReadInPlace(int64_t offset, std::string& bytes) {
    // Span returns nullptr where the bytes are not at hand as a span; false then sends the caller
    // to the header path.
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::BlobFileSpans))
        return false;
    const uint8_t* head = blobFile_->Span(offset, kBlobHeaderSize);
    if (head == nullptr)
        return false;
    const auto length = GetLE<int64_t>(head + 12);
    const auto size = GetLE<int64_t>(head + 4);
    // Only the size bytes are taken, not the full stored length, and a size of 0 or less reads as
    // an empty string.
    if (length < 0 || size > length || length > blobFile_->GetSize() - offset - kBlobHeaderSize)
        return false;
    if (size <= 0) {
        bytes.clear();
        return true;
    }
    const uint8_t* value = blobFile_->Span(offset + kBlobHeaderSize, size);
    if (value == nullptr)
        return false;
    bytes.assign(reinterpret_cast<const char*>(value), static_cast<size_t>(size));
    return true;
}

int64_t TQLMTemporaryTableData::AppendInPlace(std::string_view bytes) {
    TQLMStream& file = *blobFile_;
    const auto size = static_cast<int64_t>(bytes.size());
    // -1 is returned where the shortcut is off, where value plus header would exceed int32, where
    // the file does not stand at its end, or where WriteSpan declines.
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::BlobFileSpans) ||
        size > std::numeric_limits<int32_t>::max() - kBlobHeaderSize)
        return -1;
    // Example: in a 1000-byte file a 30-byte value takes a 50-byte span at offset 1000, and the
    // next value starts at 1050.
    const int64_t offset = file.GetSize();
    if (file.Position() != offset)
        return -1;
    uint8_t* to = blobFile_->WriteSpan(static_cast<int32_t>(size) + kBlobHeaderSize);
    if (to == nullptr)
        return -1;
    PutLE<int32_t>(to, 0);
    PutLE<int64_t>(to + 4, size);
    PutLE<int64_t>(to + 12, size);
    std::memcpy(to + kBlobHeaderSize, bytes.data(), bytes.size());
    return offset;
}

int64_t TQLMTemporaryTableData::AppendBlobHeader(const TStoredBlob& stored) {
    TQLMStream& file = *blobFile_;
    const int64_t before = file.Position();
    // Values are appended one after another, so the file mostly stands at
    // its end already.
    const int64_t offset = before == file.GetSize() ? before : file.Seek(0, TQLMSeekOrigin::End);
    // 10422 is raised when the seek fails or does not land at the file's end.
    if (offset < 0 || offset != file.GetSize())
        throw EQLMException::CreateFmt(10422,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       {file.GetSize(), before, file.GetSize()});
    uint8_t head[kBlobHeaderSize];
    PutLE<int32_t>(head, stored.BlockCount);
    PutLE<int64_t>(head + 4, stored.UncompressedSize);
    PutLE<int64_t>(head + 12, stored.Length);
    WriteBufferExact(head, kBlobHeaderSize, file, 10145);
    return offset;
}

void TQLMTemporaryTableData::PointSlotAt(void* record, int32_t fieldNo, const TQLMFieldDef& field,
                                         int64_t offset) {
    // The offset is written little-endian and the null bit is cleared, so the value reads as
    // present.
    PutLE<int64_t>(static_cast<uint8_t*>(record) + field.BufferOffset, offset);
    SetNullBit(record, fieldNo, false);
}

void TQLMTemporaryTableData::SaveBLOBStream(TQLMCursor& cursor, int32_t fieldNo,
                                            TQLMLocalBLOBStream& stream) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!blobFile_)
        throw EQLMException(10144, "Nil pointer occured");
    // An unmodified stream leaves the slot as it is, and an empty one makes the value null.
    if (!stream.Modified)
        return;
    if (stream.GetSize() == 0) {
        SetNullBit(cursor.RecordBuffer, fieldNo, true);
        return;
    }
    const TQLMCompressedBLOBDescriptor& descriptor = stream.Compressed().Descriptor();
    CheckBLOBBlockCount(descriptor);
    TQLMStream& data = stream.Underlying();
    const int64_t length = data.GetSize();
    // The stored length is the underlying stream's size, which is the bytes as held, compressed or
    // not. The header records the descriptor's block count and uncompressed size.
    const int64_t offset = AppendBlobHeader(
        {static_cast<int32_t>(descriptor.BlockCount), descriptor.UncompressedSize, length});
    data.SetPosition(0);
    CopyStreamBytes(data, *blobFile_, length, 10145);
    // The new value is appended at the end of the file. The earlier value's bytes stay where they
    // were, and only the slot moves to the new offset.
    PointSlotAt(cursor.RecordBuffer, fieldNo, *FieldManager()->FieldDefs().GetFieldDef(fieldNo),
                offset);
}

// ---- the saved form

void TQLMTemporaryTableData::SaveToStream(TQLMStream& stream, uint8_t /*algorithm*/,
                                          int32_t /*value*/, uint8_t /*mode*/) {
    TQLMTableDataLock lock(*this);
    if (!FieldManager() || !Rows())
        throw EQLMException(11228, "Nil pointer occured");
    // The sections are written in the order LoadFromStream reads them. The compression arguments
    // play no part here.
    FieldManager()->SaveToStream(stream);
    SaveIndexState(stream, *pages_);
    Rows()->SaveToStream(stream);
    const int64_t blobSize = blobFile_ ? blobFile_->GetSize() : 0;
    // The size is written from memory as 8 raw bytes, and LoadFromStream reads it back the same
    // way.
    WriteBufferExact(&blobSize, 8, stream, 11194);
    if (blobSize > 0) {
        blobFile_->SetPosition(0);
        CopyStreamBytes(*blobFile_, stream, blobSize, 11194);
    }
}

void TQLMTemporaryTableData::LoadFromStream(TQLMStream& stream) {
    TQLMTableDataLock lock(*this);
    TQLMTableData::LoadFromStream(stream);
    std::string name;
    // Draws random names until one is not already a table of the database.
    do
        name = MakeRandomName("TEMPORARY_TABLE_");
    while (Database().TableExists(name));

    std::unique_ptr<TQLMTemporaryPageManager> pages; // declared first: it goes last
    // The managers are built aside in `loaded` and installed together at the end.
    TManagers loaded;
    loaded.Sequences = std::make_unique<TQLMBaseSequenceManager>();
    loaded.Fields = std::make_unique<TQLMBaseFieldManager>(loaded.Sequences.get());
    loaded.Fields->LoadFromStream(stream);
    TQLMFieldDefs& fields = loaded.Fields->FieldDefs();
    // A table with no fields is refused with 11229.
    if (fields.GetCount() == 0)
        throw EQLMException::CreateFmt(11229, "Invalid saved temporary table: %s = %d",
                                       {"field count", 0});
    // Offsets are computed before any BufferOffset is read, since the record size comes from them.
    fields.CalcFieldOffsets();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.DataType) && field.BLOBBlockSize <= 0)
            throw EQLMException::CreateFmt(11333, "BLOB block size should be > 0 for field %s",
                                           {field.Name});
    }
    loaded.HasBlobs = HasBLOBFields(fields);
    loaded.Constraints = std::make_unique<TQLMBaseConstraintManager>(*this);
    loaded.Indexes = MakeLoadedIndexManager(pages_, pages);
    loaded.Indexes->LoadFromStream(stream);
    const TQLMFieldDef& last = *fields.GetFieldDef(fields.GetCount() - 1);
    // The record size is taken from the last field's end, for example offset 40 plus a full size
    // of 8 gives 48 bytes.
    auto rows = MakeRecordManager(last.BufferOffset + last.FullSize);
    rows->LoadFromStream(stream);
    // The reference is taken before the move, so NewBlobFile can still read the rows' limit. The
    // object stays alive, now owned by loaded.Records.
    const TQLMTemporaryRecordManager& loadedRows = *rows;
    loaded.Records = std::move(rows);

    int64_t blobSize = 0;
    ReadBufferExact(&blobSize, 8, stream, 11195);
    // The size may not exceed what the stream still holds: from position 4000 in a 5000-byte
    // stream, at most 1000.
    if (blobSize < 0 || blobSize > stream.GetSize() - stream.Position())
        throw EQLMException::CreateFmt(11195, "Invalid saved temporary table: %s = %d",
                                       {"BLOB file size", blobSize});
    std::unique_ptr<TQLMTemporaryStream> blobFile;
    // A BLOB file is made when bytes were saved or when the table has BLOB columns; otherwise it
    // stays nullptr.
    if (blobSize > 0 || loaded.HasBlobs)
        blobFile = NewBlobFile(loadedRows);
    if (blobSize > 0)
        CopyStreamBytes(stream, *blobFile, blobSize, 11195);

    SetTableName(name);
    InstallLoadedManagers(std::move(loaded), pages_, pages);
    // The file is installed last, and the switch clears the key text cache.
    UseBlobFile(std::move(blobFile));
}
