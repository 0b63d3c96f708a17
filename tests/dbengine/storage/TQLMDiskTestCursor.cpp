#include "TQLMDiskTestCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDatabaseDataLock.h"
#include "dbengine/storage/TQLMDiskTableData.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMRecordBitmap.h"

#include <algorithm>
#include <cstring>

TQLMDiskTestCursor::TQLMDiskTestCursor(TQLMDiskTestSession& session, const std::string& tableName,
                                       bool exclusive) {
    Session = &session;
    TableName = tableName;
    Exclusive = exclusive;
}

TQLMDiskTestCursor::~TQLMDiskTestCursor() {
    try {
        CloseTable();
    } catch (...) {
    }
}

std::unique_ptr<TQLMCursor> TQLMDiskTestCursor::Open(const TQLMTableCursorRequest& request) {
    auto& session = dynamic_cast<TQLMDiskTestSession&>(*request.Session);
    auto cursor =
        std::make_unique<TQLMDiskTestCursor>(session, request.TableName, request.Exclusive);
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->LoadFieldDefs();
    return cursor;
}

TQLMDiskTestSession& TQLMDiskTestCursor::TestSession() const {
    return *static_cast<TQLMDiskTestSession*>(Session);
}

TQLMDiskDatabaseData& TQLMDiskTestCursor::Database() const {
    return *TestSession().Database;
}

TQLMDiskTableData& TQLMDiskTestCursor::Table() const {
    if (!table_)
        throw EQLMException::CreateFmt(10028, "Table not found, table name = %s", {TableName});
    return *table_;
}

void TQLMDiskTestCursor::OnOwnTableObject(const std::function<void(TQLMDiskTableData&)>& work) {
    CloseTable();
    TQLMDatabaseDataLock guard(Database());
    TQLMTableData* table = Database().CreateTableData(*this);
    try {
        work(dynamic_cast<TQLMDiskTableData&>(*table));
    } catch (...) {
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
    for (int32_t i = 0; i < indexes.GetCount(); ++i)
        indexes.GetIndexDef(i)->RootPageNo = -1;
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
    TableName = newName;
}

void TQLMDiskTestCursor::RenameField(const std::string& oldName, const std::string& newName) {
    OnOwnTableObject([&](TQLMDiskTableData& table) {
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
    if (Opened)
        return;
    TQLMDiskTableData* table = nullptr;
    {
        TQLMDatabaseDataLock guard(Database());
        table = &dynamic_cast<TQLMDiskTableData&>(*Database().GetTableData(*this));
        table->AttachCursor(*this);
    }
    table_ = table;
    SetToBegin();
    IndexDefs = std::make_unique<TQLMIndexDefs>();
    IndexDefs->Assign(table->IndexManager()->IndexDefs());
    ConstraintDefs = std::make_unique<TQLMConstraintDefs>();
    ConstraintDefs->Assign(table->ConstraintManager()->ConstraintDefs());
    RecordBitmap = std::make_shared<TQLMRecordBitmap>(table);
    Opened = true;
}

void TQLMDiskTestCursor::LoadFieldDefs() {
    TQLMTableData& table = Table();
    FieldDefs = std::make_unique<TQLMFieldDefs>();
    FieldDefs->Assign(table.FieldManager()->FieldDefs());
    FieldDefs->CalcFieldOffsets();
    VisibleFieldDefs = std::make_unique<TQLMFieldDefs>();
    VisibleFieldDefs->Assign(*FieldDefs);
    for (int32_t i = 0; i < VisibleFieldDefs->GetCount(); ++i)
        VisibleFieldDefs->GetFieldDef(i)->TableFieldNumber = i;
    CalcRecordLayout();
    record = TQLMMemoryBlock(RecordBufferSize, true);
    oldRecord = TQLMMemoryBlock(RecordBufferSize, true);
    RecordBuffer = record.Get();
    OldRecordBuffer = oldRecord.Get();
}

void TQLMDiskTestCursor::CloseTable() {
    blobs_.clear();
    if (table_) {
        if (RecordBuffer)
            table_->FreeOwnedBlobValues(RecordBuffer);
        TQLMDiskTableData* table = table_;
        table_ = nullptr;
        Opened = false;
        RecordBitmap.reset();
        table->DetachCursor(*this);
    }
    Opened = false;
    RecordBitmap.reset();
    FilterExpression.reset();
    SecondFilterExpression.reset();
}

void TQLMDiskTestCursor::InitRecordBuffer(void* buffer, bool applyDefaults) {
    Table().FreeOwnedBlobValues(buffer);
    std::memset(buffer, 0, static_cast<size_t>(RecordBufferSize));
    std::memset(buffer, 0xFF, static_cast<size_t>(FirstFieldOffset));
    if (applyDefaults)
        Table().ApplyDefaults(*this, buffer, true);
}

void TQLMDiskTestCursor::AddIndex(const TQLMIndexDef& definition) {
    Table().AddIndex(definition, *this);
    IndexDefs->Assign(Table().IndexManager()->IndexDefs());
}

void TQLMDiskTestCursor::DeleteIndex(const std::string& indexName) {
    const TQLMIndexDef* definition = Table().IndexManager()->IndexDefs().FindIndexDef(indexName);
    if (!definition)
        throw EQLMException::CreateFmt(10031, "Index %s not found", {indexName});
    Table().DeleteIndex(definition->ObjectID, this);
    IndexDefs->Assign(Table().IndexManager()->IndexDefs());
}

void TQLMDiskTestCursor::AddConstraint(const TQLMConstraintDef& definition) {
    if (definition.ConstraintType() != ctForeignKey)
        NotUsed();
    Table().AddForeignKey(*this, static_cast<const TQLMConstraintDefForeignKey&>(definition));
}

void TQLMDiskTestCursor::DropConstraint(const std::string& name, bool cascade, bool fromPartner) {
    Table().DeleteConstraint(*this, name, fromPartner, cascade);
}

bool TQLMDiskTestCursor::CurrentRecordExists() {
    return Table().CurrentRecordExists(*this);
}

int64_t TQLMDiskTestCursor::GetRecordCount() {
    return Table().GetRecordCount(*this);
}

TQLMGetRecordResult TQLMDiskTestCursor::GetRecord(TQLMGetRecordMode mode) {
    Table().FreeOwnedBlobValues(RecordBuffer);
    return static_cast<TQLMGetRecordResult>(Table().GetRecord(*this, mode));
}

void TQLMDiskTestCursor::SetRecNo(int64_t recNo) {
    Table().SetRecNo(*this, recNo);
}

int64_t TQLMDiskTestCursor::GetRecNo() {
    return Table().GetRecNo(*this);
}

void TQLMDiskTestCursor::BeginEdit() {
    std::memcpy(OldRecordBuffer, RecordBuffer, static_cast<size_t>(RecordBufferSize));
    Table().LockRecord(*this);
}

void TQLMDiskTestCursor::CancelRecord(bool wasInserting) {
    CloseBlobs(true);
    Table().UnlockRecord(*this, wasInserting);
}

void TQLMDiskTestCursor::PostRecord(bool inserting) {
    TQLMDiskTableData& table = Table();
    table.CheckConstraints(*this, Session, false, CurrentRecordID, inserting, OldRecordBuffer,
                           RecordBuffer);
    CloseBlobs(true);
    const bool done = inserting ? table.InsertRecord(*this) : table.UpdateRecord(*this);
    if (!done)
        throw std::runtime_error("the record manager refused the post");
}

void TQLMDiskTestCursor::DeleteRecord() {
    if (!Table().DeleteRecord(*this))
        throw std::runtime_error("the record manager refused the delete");
}

int64_t TQLMDiskTestCursor::DeleteAllRecords() {
    return Table().DeleteAllRecords(*this);
}

int64_t TQLMDiskTestCursor::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                             const std::vector<const TQLMVariant*>& values,
                                             bool cascade) {
    return Table().UpdateAllRecords(*this, fieldNames, cascade, values);
}

void TQLMDiskTestCursor::ResetRecordBitmap() {
    if (RecordBitmap)
        RecordBitmap->SetActive(false);
}

void TQLMDiskTestCursor::SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) {
    SecondFilterExpression = std::move(expression);
    if (SecondFilterExpression)
        SecondFilterExpression->BindToCursor(this);
    ResetRecordBitmap();
}

TQLMStream* TQLMDiskTestCursor::OpenBlob(bool, int32_t fieldNo, TQLMBlobOpenMode mode) {
    blobs_.push_back(Table().OpenBLOBStream(*this, mode, fieldNo));
    return blobs_.back().get();
}

void TQLMDiskTestCursor::CloseBlob(int32_t fieldNo) {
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
    Table().BeginRead(Session->SessionID);
}

void TQLMDiskTestCursor::EndRead() {
    Table().EndRead(Session->SessionID);
}
