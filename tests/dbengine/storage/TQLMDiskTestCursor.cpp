/*
 * Implements the disk test cursor by passing each call to the disk database and table objects of
 * its session. OpenTable attaches the cursor to the database's shared table object and keeps it in
 * table_. Table() and the record, index, BLOB, autoincrement and read methods all go through
 * table_. CloseTable undoes the attach, and CreateTable and OnOwnTableObject call it first.
 * Delete, empty and rename work on a separate object that OnOwnTableObject makes and frees even
 * when the work throws. BLOB streams stay in blobs_ until they are closed.
 */
#include "TQLMDiskTestCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDatabaseDataLock.h"
#include "dbengine/storage/TQLMDiskTableData.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"

#include <cstring>

TQLMDiskTestCursor::TQLMDiskTestCursor(TQLMDiskTestSession& session, const std::string& tableName,
                                       bool exclusive)
    : TQLMStorageTestCursor(session, tableName, exclusive) {}

TQLMDiskTestCursor::~TQLMDiskTestCursor() {
    // Exceptions are swallowed because a throw from a destructor during unwinding would terminate
    // the program.
    try {
        CloseTable();
    } catch (...) {
    }
}

std::unique_ptr<TQLMCursor> TQLMDiskTestCursor::Open(const TQLMTableCursorRequest& request) {
    return OpenFor<TQLMDiskTestCursor, TQLMDiskTestSession>(request);
}

TQLMDiskTestSession& TQLMDiskTestCursor::TestSession() const {
    // Session is held as a base pointer, so this cast relies on the constructor having been given
    // a TQLMDiskTestSession.
    return *static_cast<TQLMDiskTestSession*>(Session);
}

TQLMDiskDatabaseData& TQLMDiskTestCursor::Database() const {
    return *TestSession().Database;
}

TQLMDiskTableData& TQLMDiskTestCursor::Table() const {
    // Error 10028 is thrown whenever no table is attached, that is, before OpenTable or after
    // CloseTable.
    if (!table_)
        throw EQLMException::CreateFmt(10028, "Table not found, table name = %s", {TableName});
    return *table_;
}

void TQLMDiskTestCursor::OnOwnTableObject(const std::function<void(TQLMDiskTableData&)>& work) {
    CloseTable();
    // The guard is held across creating the object, running the work and freeing the object.
    TQLMDatabaseDataLock guard(Database());
    TQLMTableData* table = Database().CreateTableData(*this);
    try {
        work(dynamic_cast<TQLMDiskTableData&>(*table));
    } catch (...) {
        // The object is freed on failure too, then the exception is rethrown unchanged.
        Database().FreeTableData(table);
        throw;
    }
    Database().FreeTableData(table);
}

void TQLMDiskTestCursor::CreateTable(const TQLMFieldDefs& fieldDefs, const TQLMIndexDefs& indexDefs,
                                     const TQLMConstraintDefs& constraintDefs) {
    CloseTable();
    TQLMIndexDefs indexes;
    indexes.Assign(indexDefs);
    // The work is done on a copy, so the caller's definitions keep their root page numbers.
    for (int32_t i = 0; i < indexes.GetCount(); ++i)
        indexes.GetIndexDef(i)->RootPageNo = -1;
    // Unlike delete, empty and rename, creation uses the database's shared table object from
    // GetTableData.
    Database().GetTableData(*this)->CreateTable(*this, fieldDefs, constraintDefs, indexes);
}

void TQLMDiskTestCursor::DeleteTable(bool cascade) {
    OnOwnTableObject([&](TQLMDiskTableData& table) { table.DeleteTable(Session, cascade, false); });
}

void TQLMDiskTestCursor::EmptyTable() {
    OnOwnTableObject([&](TQLMDiskTableData& table) { table.EmptyTable(*this); });
}

void TQLMDiskTestCursor::RenameTable(const std::string& newName) {
    OnOwnTableObject([&](TQLMDiskTableData& table) { table.RenameTable(*this, newName); });
    // TableName changes only after the rename succeeds, so a throw leaves the old name in place.
    TableName = newName;
}

void TQLMDiskTestCursor::RenameField(const std::string& oldName, const std::string& newName) {
    OnOwnTableObject([&](TQLMDiskTableData& table) {
        // The cursor is attached to the separate object only for the rename and is detached on
        // both the normal and the failure path.
        table.AttachCursor(*this);
        try {
            table.RenameField(*this, oldName, newName);
        } catch (...) {
            table.DetachCursor(*this);
            throw;
        }
        table.DetachCursor(*this);
    });
}

void TQLMDiskTestCursor::OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*,
                                   const TQLMConstraintDefs*) {
    // A second open does nothing.
    if (Opened)
        return;
    TQLMDiskTableData* table = nullptr;
    {
        // The lock covers only the lookup and the attach, and is released before TakeTable runs.
        TQLMDatabaseDataLock guard(Database());
        table = &dynamic_cast<TQLMDiskTableData&>(*Database().GetTableData(*this));
        table->AttachCursor(*this);
    }
    table_ = table;
    TakeTable(*table);
}

void TQLMDiskTestCursor::CloseTable() {
    // Open streams are dropped here without being saved; only CloseBlob writes streams back.
    blobs_.clear();
    if (table_) {
        if (RecordBuffer)
            table_->FreeOwnedBlobValues(RecordBuffer);
        // table_ and Opened are cleared before DetachCursor, so the cursor already counts as
        // closed if the detach throws.
        TQLMDiskTableData* table = table_;
        table_ = nullptr;
        Opened = false;
        RecordBitmap.reset();
        table->DetachCursor(*this);
    }
    ForgetTable();
}

void TQLMDiskTestCursor::InitRecordBuffer(void* buffer, bool applyDefaults) {
    // BLOB values owned by the buffer are freed before the buffer is zeroed, so none is
    // overwritten while still owned.
    Table().FreeOwnedBlobValues(buffer);
    std::memset(buffer, 0, static_cast<size_t>(RecordBufferSize));
    TQLMStorageTestCursor::InitRecordBuffer(buffer, applyDefaults);
}

void TQLMDiskTestCursor::AddIndex(const TQLMIndexDef& definition) {
    Table().AddIndex(definition, *this);
    // The cursor's index definitions are copied again from the index manager, so they match the
    // table after the change.
    IndexDefs->Assign(Table().IndexManager()->IndexDefs());
}

void TQLMDiskTestCursor::DeleteIndex(const std::string& indexName) {
    const TQLMIndexDef* definition = Table().IndexManager()->IndexDefs().FindIndexDef(indexName);
    // An unknown index name raises error 10031, and the table is left unchanged.
    if (!definition)
        throw EQLMException::CreateFmt(10031, "Index %s not found", {indexName});
    Table().DeleteIndex(definition->ObjectID, this);
    IndexDefs->Assign(Table().IndexManager()->IndexDefs());
}

TQLMGetRecordResult TQLMDiskTestCursor::GetRecord(TQLMGetRecordMode mode) {
    // BLOB values owned by the current record are freed before the base fetch overwrites the
    // buffer.
    Table().FreeOwnedBlobValues(RecordBuffer);
    return TQLMStorageTestCursor::GetRecord(mode);
}

void TQLMDiskTestCursor::BeginEdit() {
    // The pre-edit record is copied before the record lock is taken.
    std::memcpy(OldRecordBuffer, RecordBuffer, static_cast<size_t>(RecordBufferSize));
    Table().LockRecord(*this);
}

void TQLMDiskTestCursor::CancelRecord(bool wasInserting) {
    // Only writable streams are closed and saved before the unlock; read-only streams stay open.
    CloseBlobs(true);
    Table().UnlockRecord(*this, wasInserting);
}

void TQLMDiskTestCursor::SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) {
    TQLMStorageTestCursor::SetFilterExpression(std::move(expression));
    ResetRecordBitmap();
}

TQLMStream* TQLMDiskTestCursor::OpenBlob(bool, int32_t fieldNo, TQLMBlobOpenMode mode) {
    // blobs_ owns the stream, and the returned pointer is valid only until CloseBlob, CloseBlobs
    // or CloseTable removes it.
    blobs_.push_back(Table().OpenBLOBStream(*this, mode, fieldNo));
    return blobs_.back().get();
}

void TQLMDiskTestCursor::CloseBlob(int32_t fieldNo) {
    // Every stream for fieldNo is closed, not just the first; erase returns the next position.
    for (auto it = blobs_.begin(); it != blobs_.end();) {
        if ((*it)->FieldNo() != fieldNo) {
            ++it;
            continue;
        }
        if ((*it)->OpenMode() != TQLMLocalBLOBStream::omRead)
            Table().SaveBLOBStream(*this, fieldNo, **it);
        it = blobs_.erase(it);
    }
}

void TQLMDiskTestCursor::CloseBlobs(bool writableOnly) {
    // Field numbers are collected first because CloseBlob erases from blobs_. A field listed twice
    // is harmless, since the second call finds nothing. CloseBlob also closes read streams on a
    // listed field.
    std::vector<int32_t> fields;
    for (const auto& blob : blobs_)
        if (!writableOnly || blob->OpenMode() != TQLMLocalBLOBStream::omRead)
            fields.push_back(blob->FieldNo());
    for (int32_t fieldNo : fields)
        CloseBlob(fieldNo);
}

int64_t TQLMDiskTestCursor::GetLastAutoinc(int32_t fieldNo) {
    return Table().GetLastAutoincValue(fieldNo, Session);
}

void TQLMDiskTestCursor::SetLastAutoinc(int32_t fieldNo, int64_t value) {
    Table().SetLastAutoincValue(fieldNo, *this, value);
}

void TQLMDiskTestCursor::BeginRead() {
    // Reads are bracketed by session ID, so each BeginRead needs a matching EndRead.
    Table().BeginRead(Session->SessionID);
}

void TQLMDiskTestCursor::EndRead() {
    Table().EndRead(Session->SessionID);
}
