// The local cursor's table operations, opening and closing, reading,
// editing, autoincrement values, read brackets, table locks and the
// positions a transaction keeps.
#include "dbengine/access/TQLMLocalCursor.h"

#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMDatabaseDataLock.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableData.h"
#include "dbengine/storage/TQLMTableDataLock.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

const char* const kTableNotFound = "Table not found, table name = %s";
const char* const kNotExclusive = "Error - table '%s' is not opened in exclusive mode";

// Evaluating this at namespace scope registers OpenTableCursor during the program's static
// initialization; the bool exists only to run that call.
[[maybe_unused]] const bool kOpenerRegistered = (RegisterLocalTableCursors(), true);

// Runs `restore` when the scope ends, on every path.
template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F restore) : restore_(std::move(restore)) {}
    // Destructors are noexcept, so a restore that threw here would terminate the program; restore
    // must not throw.
    ~TScopeExit() { restore_(); }
    // Copying is deleted so that restore runs exactly once, from the one guard.
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F restore_;
};

// A copy of the index definitions for a new table: their pages are the new
// table's to allocate.
std::unique_ptr<TQLMIndexDefs> IndexDefsWithoutPages(const TQLMIndexDefs& source) {
    auto indexes = std::make_unique<TQLMIndexDefs>();
    indexes->Assign(source);
    // The source is const and keeps its pages; a source with roots 5 and 9 yields a copy with -1
    // and -1.
    for (int32_t i = 0; i < indexes->GetCount(); ++i)
        indexes->GetIndexDef(i)->RootPageNo = -1;
    return indexes;
}

} // namespace

// Called by the static initializer above, so cursor requests reach OpenTableCursor.
void RegisterLocalTableCursors() noexcept {
    RegisterTableCursorOpener(&TQLMLocalCursor::OpenTableCursor);
}

TQLMLocalCursor::~TQLMLocalCursor() {
    try {
        CloseTable();
    } catch (...) {
        // A destructor cannot report; the cursor has left its table.
    }
}

// Builds a cursor from the request's session, table and mode flags, opens it with no definitions
// and loads its field definitions. With no definitions, an InMemory request whose table is missing
// gets an empty table with no fields. A failure to open throws before the cursor is handed out,
// and the unique_ptr frees it.
std::unique_ptr<TQLMCursor>
TQLMLocalCursor::OpenTableCursor(const TQLMTableCursorRequest& request) {
    auto cursor = std::make_unique<TQLMLocalCursor>();
    cursor->Session = request.Session;
    cursor->TableName = request.TableName;
    cursor->Exclusive = request.Exclusive;
    cursor->InMemory = request.InMemory;
    cursor->Temporary = request.Temporary;
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->LoadFieldDefs();
    return cursor;
}

// ---- helpers

bool TQLMLocalCursor::InSessionTransaction() const {
    // False without a session: a cursor with no session counts as outside any transaction, so its
    // table locks are taken and its table operations allowed.
    return Session != nullptr && Session->InTransaction();
}

// Only a local session carries database data; any other session type, or a local one with no data,
// fails with 11650 rather than yielding null.
TQLMDatabaseData& TQLMLocalCursor::SessionDatabase() {
    auto* session = dynamic_cast<TQLMLocalSession*>(Session);
    if (session == nullptr || session->DatabaseData() == nullptr)
        throw EQLMException(11650, "Nil pointer occured");
    return *session->DatabaseData();
}

// Every read and edit goes through here, so on a closed cursor they all fail with 11653.
TQLMTableData& TQLMLocalCursor::OpenedTable() const {
    if (tableData_ == nullptr)
        throw EQLMException(11653, "Nil pointer occured");
    return *tableData_;
}

TQLMPlainRowAppender* TQLMLocalCursor::PlainRows() const noexcept {
    return tableData_ != nullptr ? tableData_->PlainRows() : nullptr;
}

std::unique_ptr<TQLMSortedRows> TQLMLocalCursor::SortRows(const TQLMIndexDef& index,
                                                          const TQLMSortRequest& request,
                                                          const TQLMSortedRows::TKept& kept) {
    // Returns null while the cursor is closed, or while its inserts go to a sort of their own
    // through InsertsSortedBy.
    if (tableData_ == nullptr || InsertsSortedBy != nullptr)
        return nullptr;
    return tableData_->SortRows(*this, index, request, kept);
}

// The two flags follow the opened table's kind: page number only for a memory table, the whole ID
// for a temporary one, and both false for a table that is neither.
void TQLMLocalCursor::SetStorageOrder(TQLMRecordIDArray& ids) const {
    const TQLMTableData& table = OpenedTable();
    ids.ComparePageNoOnly = table.IsMemoryTable();
    ids.CompareWholeID = table.IsTemporaryTable();
}

// Never returns normally; callers rely on this when they use the table pointer right after the
// null check.
void TQLMLocalCursor::RaiseTableNotFound(int32_t nativeError) const {
    throw EQLMException::CreateFmt(nativeError, kTableNotFound, {TableName});
}

// Only disk cursors are refused inside a transaction; memory and temporary tables allow these
// operations at any time.
void TQLMLocalCursor::RaiseInsideTransaction(int32_t nativeError) const {
    if (IsDiskCursor() && InSessionTransaction())
        throw EQLMException(nativeError, "Cannot perform this operation inside a transaction");
}

void TQLMLocalCursor::RunTableOperation(int32_t notFoundCode,
                                        const std::function<void(TQLMTableData&)>& operation) {
    // The cursor is closed first, so the operation never runs while this cursor is still attached
    // to a table object.
    CloseTable();
    TQLMDatabaseData& database = SessionDatabase();
    database_ = &database;
    // The database lock is held until the function returns, which covers the operation and the
    // freeing of the disk table object.
    TQLMDatabaseDataLock lock(database);
    if (!IsDiskCursor()) {
        // The rows live in the open object; an operation may free it (a
        // deleted table), so the reference is only dropped afterwards.
        TQLMTableData* table = database.FindTableData(*this);
        if (table == nullptr)
            RaiseTableNotFound(notFoundCode);
        operation(*table);
        return;
    }
    // A disk table gets a fresh object made for this one operation; null means there is no such
    // table.
    TQLMTableData* table = database.CreateTableData(*this);
    if (table == nullptr)
        RaiseTableNotFound(notFoundCode);
    try {
        operation(*table);
    } catch (...) {
        // Freed before rethrowing, so a failing operation leaves no disk table object behind.
        database.FreeTableData(table);
        throw;
    }
    database.FreeTableData(table);
}

// ---- table operations

void TQLMLocalCursor::CreateTable(const TQLMFieldDefs& fieldDefs, const TQLMIndexDefs& indexDefs,
                                  const TQLMConstraintDefs& constraintDefs) {
    CloseTable();
    TQLMDatabaseData& database = SessionDatabase();
    database_ = &database;
    TQLMDatabaseDataLock lock(database);
    // For a memory or temporary table, a table of the same name is deleted first, so creating one
    // replaces it.
    if (!IsDiskCursor() && database.TableExists(TableName))
        DeleteTable(false);
    // Recorded before GetTableData, which may make the object; the catch below uses it to free
    // only an object this call made.
    const bool existed = database.FindTableData(*this) != nullptr;
    TQLMTableData* table = database.GetTableData(*this);
    if (table == nullptr)
        throw EQLMException(10523, "Nil pointer occured");
    // A table without indexes (a statement's result) has no pages to drop.
    std::unique_ptr<TQLMIndexDefs> indexes;
    // With no indexes the caller's list is passed on as it is and nothing is copied.
    if (indexDefs.GetCount() > 0)
        indexes = IndexDefsWithoutPages(indexDefs);
    try {
        // The cursor stays closed after creating; OpenTable must follow before rows can be read.
        table->CreateTable(*this, fieldDefs, constraintDefs, indexes ? *indexes : indexDefs);
    } catch (...) {
        // An in-memory or temporary table object without definitions would
        // pass for a table of that name.
        if (!IsDiskCursor() && !existed)
            database.FreeTableData(table);
        throw;
    }
}

void TQLMLocalCursor::DeleteTable(bool cascade) {
    // Checked before the database is touched: a disk table inside a transaction fails with 10838,
    // and a missing table fails with 10027.
    RaiseInsideTransaction(10838);
    RunTableOperation(10027,
                      [&](TQLMTableData& table) { table.DeleteTable(Session, cascade, false); });
}

void TQLMLocalCursor::EmptyTable() {
    // Unlike deleting or renaming, emptying is allowed inside a transaction.
    RunTableOperation(10073, [&](TQLMTableData& table) { table.EmptyTable(*this); });
}

void TQLMLocalCursor::RenameTable(const std::string& newName) {
    RaiseInsideTransaction(10839);
    RunTableOperation(10151, [&](TQLMTableData& table) { table.RenameTable(*this, newName); });
    // TableName changes only after the rename returns, so a failed rename leaves the cursor naming
    // the old table.
    TableName = newName;
}

void TQLMLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
    RaiseInsideTransaction(11165);
    RunTableOperation(11166, [&](TQLMTableData& table) {
        // The rename needs the cursor attached to the table object; the cursor is detached again
        // on both the success and the failure path.
        table.AttachCursor(*this);
        try {
            table.RenameField(*this, oldName, newName);
        } catch (...) {
            try {
                table.DetachCursor(*this);
            } catch (...) {
                // The rename's own error is the one to report.
            }
            throw;
        }
        table.DetachCursor(*this);
    });
}

void TQLMLocalCursor::AddConstraint(const TQLMConstraintDef& definition) {
    // Needs an open, exclusive cursor, and accepts only foreign keys (11651 for anything else).
    if (tableData_ == nullptr)
        RaiseTableNotFound(11582);
    if (!Exclusive)
        throw EQLMException::CreateFmt(11583, kNotExclusive, {TableName});
    if (definition.ConstraintType() != ctForeignKey)
        throw EQLMException(11651, "Error - operation is not supported");
    // The static_cast relies on the constraint type check just above.
    tableData_->AddForeignKey(*this, static_cast<const TQLMConstraintDefForeignKey&>(definition));
    // After the change the cursor copies the index and constraint lists again and keeps its
    // current index by name.
    RefreshIndexAndConstraintDefs();
}

void TQLMLocalCursor::DropConstraint(const std::string& name, bool cascade, bool fromPartner) {
    // Same preconditions as AddConstraint, with codes 11484 and 11486; cascade and fromPartner go
    // to the table unchanged.
    if (tableData_ == nullptr)
        RaiseTableNotFound(11484);
    if (!Exclusive)
        throw EQLMException::CreateFmt(11486, kNotExclusive, {TableName});
    tableData_->DeleteConstraint(*this, name, fromPartner, cascade);
    RefreshIndexAndConstraintDefs();
}

// A disk table keeps its rows in the database file: it has no stream form,
// and the table object would load or save nothing.
void TQLMLocalCursor::LoadFromStream(TQLMStream& stream) {
    CloseTable();
    if (IsDiskCursor())
        throw EQLMException(11654, "Error - operation is not supported");
    TQLMDatabaseData& database = SessionDatabase();
    database_ = &database;
    TQLMDatabaseDataLock lock(database);
    const bool keep = KeepTemporaryTable;
    // KeepTemporaryTable is forced on while the table loads; the guard restores the caller's value
    // on every path, including a load that throws.
    KeepTemporaryTable = true;
    TScopeExit restoreKeep([&] { KeepTemporaryTable = keep; });
    const bool existed = database.FindTableData(*this) != nullptr;
    TQLMTableData* table = database.GetTableData(*this);
    if (table == nullptr)
        RaiseTableNotFound(10154);
    try {
        table->LoadFromStream(stream);
    } catch (...) {
        // Only an object this call made is freed; a table that existed before the load is kept.
        if (!existed)
            database.FreeTableData(table);
        throw;
    }
    // The cursor takes the name the table has after loading, which may differ from the name it was
    // given.
    TableName = table->TableName();
}

void TQLMLocalCursor::SaveToStream(TQLMStream& stream, bool compress, uint8_t mode, int32_t value) {
    CloseTable();
    if (IsDiskCursor())
        throw EQLMException(11655, "Error - operation is not supported");
    TQLMDatabaseData& database = SessionDatabase();
    database_ = &database;
    TQLMDatabaseDataLock lock(database);
    // Saving only finds an existing object and never makes one, so a missing table fails with
    // 10154.
    TQLMTableData* table = database.FindTableData(*this);
    if (table == nullptr)
        RaiseTableNotFound(10154);
    table->SaveToStream(stream, compress ? 1 : 0, value, mode);
    table->DetachCursor(*this);
}

// ---- opening and closing

void TQLMLocalCursor::OpenTable(const TQLMFieldDefs* fieldDefs, const TQLMIndexDefs* indexDefs,
                                const TQLMConstraintDefs* constraintDefs) {
    // Any saved position is dropped even when the cursor is already open, and the call then
    // returns with nothing else changed.
    FreeSavedPosition();
    if (Opened)
        return;
    TQLMDatabaseData& database = SessionDatabase();
    database_ = &database;
    TQLMTableData* table = nullptr;
    {
        TQLMDatabaseDataLock lock(database);
        // A disk cursor gets an object from GetTableData; a memory or temporary cursor only finds
        // an existing one.
        table = IsDiskCursor() ? database.GetTableData(*this) : database.FindTableData(*this);
        if (table == nullptr) {
            // Only an InMemory cursor goes on without a table: it makes one from the given
            // definitions, with each missing list taken as empty. Any other cursor fails with
            // 10028.
            if (!InMemory)
                RaiseTableNotFound(10028);
            table = database.CreateTableData(*this);
            try {
                const TQLMIndexDefs noIndexes;
                const std::unique_ptr<TQLMIndexDefs> indexes =
                    IndexDefsWithoutPages(indexDefs ? *indexDefs : noIndexes);
                const TQLMFieldDefs noFields;
                const TQLMConstraintDefs noConstraints;
                table->CreateTable(*this, fieldDefs ? *fieldDefs : noFields,
                                   constraintDefs ? *constraintDefs : noConstraints, *indexes);
            } catch (...) {
                // Freed so that a failed create leaves no empty table object under this name.
                database.FreeTableData(table);
                throw;
            }
        }
        table->AttachCursor(*this);
    }
    tableData_ = table;
    // False because this cursor attached itself, so CloseTable detaches it again.
    boundToTableData_ = false;
    SetToBegin();
    CopyDefinitionsOf(*table);
    OpenBlobStreams.clear();
    // The bitmap belongs to this open and is dropped by ResetOnClose.
    RecordBitmap = std::make_shared<TQLMRecordBitmap>(table);
    // Only a table stored in a file reads values with its rows: the others
    // hold theirs in memory.
    RowBlobs = IsDiskCursor() ? &rowBlobs_ : nullptr;
    // The checker is set on every open, though only a disk cursor exposes rowBlobs_ through
    // RowBlobs.
    rowBlobs_.SetChecker(
        [this](int32_t tableNo, const void* buffer, const TQLMRowBlobs::TValue& value) {
            CheckValueReadWithRow(tableNo, buffer, value);
        });
    Opened = true;
}

// Opens on an object the caller supplies, with no database lock and no attach. boundToTableData_
// makes CloseTable skip the detach. Unlike OpenTable, this does not return early on an open
// cursor, and it loads the field definitions at once.
TQLMLocalCursor& TQLMLocalCursor::OpenOnTableData(TQLMTableData& tableData) {
    FreeSavedPosition();
    tableData_ = &tableData;
    boundToTableData_ = true;
    SetToBegin();
    CopyDefinitionsOf(tableData);
    OpenBlobStreams.clear();
    LoadFieldDefs();
    RecordBitmap = std::make_shared<TQLMRecordBitmap>(&tableData);
    Opened = true;
    return *this;
}

void TQLMLocalCursor::CopyDefinitionsOf(TQLMTableData& table) {
    // Zeroing both stamps forces both lists to be copied again, whatever the stamps were, because
    // the cursor may now be on another table.
    indexDefsStamp_ = 0;
    constraintDefsStamp_ = 0;
    CopyIndexDefsOf(table);
    CopyConstraintDefsOf(table);
}

// A table open copies the lists once and then reads them several times;
// the index manager also changes its items in place (a root page), so the
// stamps, not the list contents, tell whether a copy is still current.
void TQLMLocalCursor::CopyIndexDefsOf(TQLMTableData& table) {
    const TQLMBaseIndexManager* manager = table.IndexManager();
    // The copy is kept only when it exists and the manager's stamp equals the one recorded at the
    // last copy.
    if (IndexDefs && manager != nullptr && indexDefsStamp_ == manager->Stamp())
        return;
    // The recorded stamp is set again only after Assign returns.
    indexDefsStamp_ = 0;
    if (!IndexDefs)
        IndexDefs = std::make_unique<TQLMIndexDefs>();
    // With no index manager the list is left empty and the stamp zero, so every later call clears
    // it again.
    if (manager == nullptr) {
        IndexDefs->Clear();
        return;
    }
    IndexDefs->Assign(manager->IndexDefs());
    indexDefsStamp_ = manager->Stamp();
}

void TQLMLocalCursor::CopyConstraintDefsOf(TQLMTableData& table) {
    const TQLMBaseConstraintManager* manager = table.ConstraintManager();
    // Same rule as for the index list: the copy is kept while the recorded stamp matches the
    // manager's.
    if (ConstraintDefs && manager != nullptr && constraintDefsStamp_ == manager->Stamp())
        return;
    constraintDefsStamp_ = 0;
    if (!ConstraintDefs)
        ConstraintDefs = std::make_unique<TQLMConstraintDefs>();
    if (manager == nullptr) {
        ConstraintDefs->Clear();
        return;
    }
    ConstraintDefs->Assign(manager->ConstraintDefs());
    constraintDefsStamp_ = manager->Stamp();
}

void TQLMLocalCursor::RefreshIndexAndConstraintDefs() {
    if (tableData_ == nullptr)
        return;
    CopyDefinitionsOf(*tableData_);
    // The current index keeps its place by name; an index that went leaves
    // the cursor in storage order.
    if (IndexObjectID != -1)
        SetIndexName(IndexName);
}

// Copies the table's field definitions and computes their offsets. Unless KeepVisibleFields is
// set, it rebuilds the visible list and renumbers TableFieldNumber by position in that list, so a
// list of three gets 0, 1 and 2.
void TQLMLocalCursor::LoadFieldDefs() {
    TQLMTableData& table = OpenedTable();
    if (table.FieldManager() == nullptr)
        throw EQLMException(11652, "Nil pointer occured");
    auto fields = std::make_unique<TQLMFieldDefs>();
    fields->Assign(table.FieldManager()->FieldDefs());
    fields->CalcFieldOffsets();
    // FieldDefs is replaced only once the new list is complete, so a failure keeps the old list.
    FieldDefs = std::move(fields);
    if (!KeepVisibleFields) {
        auto visible = std::make_unique<TQLMFieldDefs>();
        visible->AssignFromChecked(*FieldDefs);
        for (int32_t i = 0; i < visible->GetCount(); ++i)
            visible->GetFieldDef(i)->TableFieldNumber = i;
        VisibleFieldDefs = std::move(visible);
    }
    // The record layout depends on both field lists and so must follow them.
    CalcRecordLayout();
    // Usually a no-op after an open, because the constraint stamp still matches.
    CopyConstraintDefsOf(table);
}

void TQLMLocalCursor::RefreshDefs() {
    // Does nothing on a closed cursor.
    if (!Opened)
        return;
    RefreshIndexAndConstraintDefs();
    LoadFieldDefs();
}

void TQLMLocalCursor::ResetOnClose() noexcept {
    RecordBitmap.reset();
    FilterExpression.reset();
    SecondFilterExpression.reset();
    FieldDefs.reset();
    // A visible list kept by KeepVisibleFields survives the close, and the next LoadFieldDefs
    // leaves it untouched.
    if (!KeepVisibleFields)
        VisibleFieldDefs.reset();
    IndexDefs.reset();
    OpenBlobStreams.clear();
    ConstraintDefs.reset();
    indexDefsStamp_ = 0;
    constraintDefsStamp_ = 0;
    RowBlobs = nullptr;
    rowBlobs_.Clear();
    Opened = false;
    boundToTableData_ = false;
}

// The cursor ends closed on every path; a failure to leave the table is
// reported after.
void TQLMLocalCursor::CloseTable() {
    FreeSavedPosition();
    // A failure to detach or to delete is held here, so the reset below still runs before the
    // error is rethrown.
    std::exception_ptr failure;
    if (TQLMTableData* table = tableData_) {
        OpenBlobStreams.clear();
        try {
            // A cursor opened by OpenOnTableData never attached itself, so it is not detached.
            if (!boundToTableData_)
                table->DetachCursor(*this);
            // At design time an InMemory table is deleted together with its last attached cursor.
            if (DesignTime && InMemory && table->Cursors().empty())
                table->DeleteTable(Session, true, false);
        } catch (...) {
            failure = std::current_exception();
        }
        // Cleared even when detaching failed, so the cursor never keeps a pointer to a table it
        // tried to leave.
        tableData_ = nullptr;
    }
    ResetOnClose();
    if (failure)
        std::rethrow_exception(failure);
}

void TQLMLocalCursor::InitRecordBuffer(void* buffer, bool applyDefaults) {
    // Only the bytes before FirstFieldOffset are set to 0xFF. The field bytes stay as the caller
    // left them unless defaults are applied, which a Temporary cursor never does.
    std::memset(buffer, 0xFF, static_cast<size_t>(FirstFieldOffset));
    if (applyDefaults && !Temporary)
        OpenedTable().ApplyDefaults(*this, buffer, true);
}

// ---- reading

bool TQLMLocalCursor::CurrentRecordExists() {
    // These reading calls forward to the table object and fail with 11653 on a closed cursor.
    return OpenedTable().CurrentRecordExists(*this);
}

int64_t TQLMLocalCursor::GetRecordCount() {
    return OpenedTable().GetRecordCount(*this);
}

TQLMGetRecordResult TQLMLocalCursor::GetRecord(TQLMGetRecordMode mode) {
    return static_cast<TQLMGetRecordResult>(OpenedTable().GetRecord(*this, mode));
}

void TQLMLocalCursor::SetRecNo(int64_t recNo) {
    OpenedTable().SetRecNo(*this, recNo);
}

int64_t TQLMLocalCursor::GetRecNo() {
    return OpenedTable().GetRecNo(*this);
}

// ---- editing

void TQLMLocalCursor::StartEdit() noexcept {
    // Each edit starts by clearing the last result, so the fields describe only the latest call.
    // Refusals come back here, not as exceptions; a closed cursor or a missing buffer still
    // throws.
    LastErrorCode = erOK;
    LastErrorMessage.clear();
    LastStorageFailure = nullptr;
}

void TQLMLocalCursor::SetEditResult(int32_t code, const std::string& message) {
    LastErrorCode = code;
    LastErrorMessage = message;
}

// A write the table refused; the error itself is kept when the storage
// failed it.
void TQLMLocalCursor::SetEditFailure(int32_t code, const Exception& error) {
    SetEditResult(code, error.Message());
    // Called only from catch blocks, where current_exception is the error being handled.
    if (IsStorageFailure(error))
        LastStorageFailure = std::current_exception();
}

void TQLMLocalCursor::CheckRecordBuffer(int32_t nativeError) const {
    // A RecordIDOffset of zero or less means there is no slot for the ID, and it is treated like a
    // missing buffer.
    if (RecordBuffer == nullptr || RecordIDOffset <= 0)
        throw EQLMException(nativeError, "Nil pointer occured");
}

void TQLMLocalCursor::WriteRecordIDToBuffer() const {
    auto* bytes = static_cast<uint8_t*>(RecordBuffer);
    std::memcpy(bytes + RecordIDOffset, &CurrentRecordID, sizeof CurrentRecordID);
    // The byte after the ID slot marks the row as inserted.
    bytes[RecordIDOffset + QLMRecordIDSize] = bfInserted;
}

TQLMRecordID TQLMLocalCursor::RecordIDOfBuffer() const {
    TQLMRecordID id;
    // memcpy reads the ID wherever the offset puts it, aligned or not.
    std::memcpy(&id, static_cast<const uint8_t*>(RecordBuffer) + RecordIDOffset, sizeof id);
    return id;
}

void TQLMLocalCursor::BeginEdit() {
    StartEdit();
    // A temporary cursor returns with erTemporaryEdit and never locks the row.
    if (Temporary) {
        SetEditResult(erTemporaryEdit, "Cannot update record in temporary mode");
        return;
    }
    OpenedTable().LockRecord(*this);
}

void TQLMLocalCursor::CancelRecord(bool wasInserting) {
    StartEdit();
    if (Temporary) {
        // erTemporaryCancel comes with no message.
        LastErrorCode = erTemporaryCancel;
        return;
    }
    // BLOB streams are given up before the row is unlocked.
    CloseBlobs(true);
    OpenedTable().UnlockRecord(*this, wasInserting);
}

// Written BLOB values reach the buffer when their streams are closed; a
// stream still open for writing here is given up. The row an update changes
// is the one named in the buffer, which the constraint check also takes as
// the row that may keep its own unique keys.
void TQLMLocalCursor::PostRecord(bool inserting) {
    StartEdit();
    TQLMTableData& table = OpenedTable();
    CheckRecordBuffer(11656);
    if (!inserting)
        CurrentRecordID = RecordIDOfBuffer();
    try {
        table.CheckConstraints(*this, Session, false, CurrentRecordID, inserting, OldRecordBuffer,
                               RecordBuffer);
    } catch (const Exception& e) {
        SetEditResult(erConstraintViolated, e.Message());
        return;
    }
    CloseBlobs(true);
    const int32_t failed = inserting ? erInsertFailed : erUpdateFailed;
    bool done = false;
    try {
        // Only inserts go to the sort when one is set; updates always go to the table.
        if (inserting && InsertsSortedBy != nullptr)
            done = InsertIntoSort();
        else
            done = inserting ? table.InsertRecord(*this) : table.UpdateRecord(*this);
    } catch (const Exception& e) {
        SetEditFailure(failed, e);
        return;
    }
    if (!done) {
        // A false result with no exception gets this generic message.
        SetEditResult(failed, inserting ? "Error adding record" : "Error updating record");
        return;
    }
    // Only a successful insert writes an ID back into the buffer. After an insert into the sort,
    // the ID written is the empty one that InsertIntoSort set.
    if (inserting)
        WriteRecordIDToBuffer();
}

// The row has no place yet: the cursor stands on none.
bool TQLMLocalCursor::InsertIntoSort() {
    // The whole record buffer is handed to the sort.
    InsertsSortedBy->Add(RecordBuffer);
    CurrentRecordID = TQLMRecordID{};
    BeforeFirst = false;
    AfterLast = false;
    return true;
}

void TQLMLocalCursor::DeleteRecord() {
    StartEdit();
    if (Temporary) {
        SetEditResult(erTemporaryDelete, "Cannot delete record in temporary mode");
        return;
    }
    TQLMTableData& table = OpenedTable();
    CheckRecordBuffer(11657);
    // The row deleted is the one named in the buffer, not necessarily the one the cursor last
    // stood on.
    CurrentRecordID = RecordIDOfBuffer();
    bool done = false;
    try {
        done = table.DeleteRecord(*this);
    } catch (const Exception& e) {
        SetEditFailure(erDeleteFailed, e);
        return;
    }
    if (!done)
        SetEditResult(erDeleteFailed, "Error deleting record");
}

void TQLMLocalCursor::BuildBitmapIfRestricted(TQLMTableData& table) {
    // A restricted cursor builds its filter bitmap only when it is not active yet, so the bulk
    // operation that follows has it.
    if (IsRestricted() && RecordBitmap && !RecordBitmap->Active())
        table.BuildFilterBitmap(*this);
}

int64_t TQLMLocalCursor::DeleteAllRecords() {
    TQLMTableData& table = OpenedTable();
    BuildBitmapIfRestricted(table);
    return table.DeleteAllRecords(*this);
}

int64_t TQLMLocalCursor::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                          const std::vector<const TQLMVariant*>& values,
                                          bool cascade) {
    TQLMTableData& table = OpenedTable();
    BuildBitmapIfRestricted(table);
    return table.UpdateAllRecords(*this, fieldNames, cascade, values);
}

// ---- autoincrement values and read brackets

int64_t TQLMLocalCursor::GetLastAutoinc(int32_t fieldNo) {
    // Session may be null here; it is passed on as it is.
    return OpenedTable().GetLastAutoincValue(fieldNo, Session);
}

void TQLMLocalCursor::SetLastAutoinc(int32_t fieldNo, int64_t value) {
    OpenedTable().SetLastAutoincValue(fieldNo, *this, value);
}

void TQLMLocalCursor::BeginRead() {
    // Without a session the bracket is taken under EngineSessionID; BeginRead and EndRead must be
    // paired under the same session.
    OpenedTable().BeginRead(Session ? Session->SessionID : TQLMTableData::EngineSessionID);
}

void TQLMLocalCursor::EndRead() {
    OpenedTable().EndRead(Session ? Session->SessionID : TQLMTableData::EngineSessionID);
}

// ---- table locks

// The table object locks for the session of its operation: the cursor's
// session is taken under the table's critical section first.
bool TQLMLocalCursor::TableLockCall(int lockType, bool lock) {
    TQLMTableData& table = OpenedTable();
    // The guard holds the table's critical section while the session is taken and the lock call
    // runs.
    TQLMTableDataLock guard(table);
    table.TakeSession(*this);
    switch (lockType) {
    case ltS:
        return lock ? table.LockShared() : table.UnlockShared();
    case ltIRW:
        return lock ? table.LockIntentRW() : table.UnlockIntentRW();
    // Any lock type other than ltS and ltIRW, ltRW included, takes the RW path.
    default:
        return lock ? table.LockRW() : table.UnlockRW();
    }
}

void TQLMLocalCursor::LockTable(int lockType, int32_t nativeError) {
    // Inside a session transaction nothing is locked, and the call counts as success.
    if (InSessionTransaction())
        return;
    if (!TableLockCall(lockType, true))
        throw EQLMException::CreateFmt(nativeError,
                                       "Error - cannot lock table in '%s' mode, table name = '%s'",
                                       {LockTypeName(lockType), TableName});
}

void TQLMLocalCursor::UnlockTable(int lockType, int32_t nativeError) {
    if (InSessionTransaction())
        return;
    if (!TableLockCall(lockType, false))
        throw EQLMException::CreateFmt(
            nativeError, "Error - cannot unlock table in '%s' mode, table name = '%s'",
            {LockTypeName(lockType), TableName});
}

bool TQLMLocalCursor::TryTableLock(int lockType, bool lock) {
    // Inside a transaction this reports true without touching the table.
    return InSessionTransaction() || TableLockCall(lockType, lock);
}

void TQLMLocalCursor::LockTableS(int32_t nativeError) {
    LockTable(ltS, nativeError);
}
void TQLMLocalCursor::UnlockTableS(int32_t nativeError) {
    UnlockTable(ltS, nativeError);
}
void TQLMLocalCursor::LockTableIRW(int32_t nativeError) {
    LockTable(ltIRW, nativeError);
}
void TQLMLocalCursor::UnlockTableIRW(int32_t nativeError) {
    UnlockTable(ltIRW, nativeError);
}
void TQLMLocalCursor::LockTableRW(int32_t nativeError) {
    LockTable(ltRW, nativeError);
}
void TQLMLocalCursor::UnlockTableRW(int32_t nativeError) {
    UnlockTable(ltRW, nativeError);
}
bool TQLMLocalCursor::TryLockTableS() {
    return TryTableLock(ltS, true);
}
bool TQLMLocalCursor::TryUnlockTableS() {
    return TryTableLock(ltS, false);
}
bool TQLMLocalCursor::TryLockTableIRW() {
    return TryTableLock(ltIRW, true);
}
bool TQLMLocalCursor::TryUnlockTableIRW() {
    return TryTableLock(ltIRW, false);
}
bool TQLMLocalCursor::TryLockTableRW() {
    return TryTableLock(ltRW, true);
}
bool TQLMLocalCursor::TryUnlockTableRW() {
    return TryTableLock(ltRW, false);
}

// ---- positions kept by a transaction

void TQLMLocalCursor::SavePosition() {
    // The previous save is freed first, so only one position is kept at a time.
    FreeSavedPosition();
    // The record is copied only when the cursor has a buffer; otherwise only the position is kept.
    if (RecordBuffer != nullptr && RecordBufferSize > 0) {
        TQLMMemoryBlock copy(RecordBufferSize);
        std::memcpy(copy.Get(), RecordBuffer, static_cast<size_t>(RecordBufferSize));
        savedRecord_ = std::move(copy);
    }
    savedPosition_ = SavePositionRecord();
}

void TQLMLocalCursor::RestorePosition() {
    if (!savedPosition_)
        return;
    RestorePositionRecord(*savedPosition_);
    // With no saved record the cursor is left with no buffer. Otherwise the smaller size is
    // copied, so 120 saved bytes restored into a 100-byte buffer copy 100.
    if (!savedRecord_)
        RecordBuffer = nullptr;
    else if (RecordBuffer != nullptr)
        std::memcpy(RecordBuffer, savedRecord_.Get(),
                    static_cast<size_t>(std::min(savedRecord_.Size(), RecordBufferSize)));
    // A save can be restored only once.
    FreeSavedPosition();
}

void TQLMLocalCursor::FreeSavedPosition() noexcept {
    savedPosition_.reset();
    // Assigning an empty block releases the saved record bytes.
    savedRecord_ = TQLMMemoryBlock();
}
