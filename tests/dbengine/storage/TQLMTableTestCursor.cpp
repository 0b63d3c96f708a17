#include "TQLMTableTestCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstring>

TQLMTableTestCursor::TQLMTableTestCursor(TQLMTableTestSession& session,
                                         const std::string& tableName, bool exclusive) {
    Session = &session;
    TableName = tableName;
    Exclusive = exclusive;
    InMemory = true;
}

TQLMTableTestCursor::~TQLMTableTestCursor() {
    CloseTable();
}

std::unique_ptr<TQLMCursor> TQLMTableTestCursor::Open(const TQLMTableCursorRequest& request) {
    auto& session = dynamic_cast<TQLMTableTestSession&>(*request.Session);
    auto cursor =
        std::make_unique<TQLMTableTestCursor>(session, request.TableName, request.Exclusive);
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->LoadFieldDefs();
    return cursor;
}

TQLMDatabaseData& TQLMTableTestCursor::Database() const {
    return *static_cast<TQLMTableTestSession*>(Session)->Database;
}

TQLMTableData& TQLMTableTestCursor::Table() const {
    if (table_)
        return *table_;
    TQLMTableData* table = Database().FindTableData(*this);
    if (!table)
        throw EQLMException::CreateFmt(10028, "Table not found, table name = %s", {TableName});
    return *table;
}

void TQLMTableTestCursor::CreateTable(const TQLMFieldDefs& fieldDefs,
                                      const TQLMIndexDefs& indexDefs,
                                      const TQLMConstraintDefs& constraintDefs) {
    Database().GetTableData(*this)->CreateTable(*this, fieldDefs, constraintDefs, indexDefs);
}

void TQLMTableTestCursor::OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*,
                                    const TQLMConstraintDefs*) {
    if (Opened)
        return;
    TQLMTableData& table = Table();
    table.AttachCursor(*this);
    table_ = &table;
    SetToBegin();
    IndexDefs = std::make_unique<TQLMIndexDefs>();
    IndexDefs->Assign(table.IndexManager()->IndexDefs());
    ConstraintDefs = std::make_unique<TQLMConstraintDefs>();
    if (table.ConstraintManager())
        ConstraintDefs->Assign(table.ConstraintManager()->ConstraintDefs());
    RecordBitmap = std::make_shared<TQLMRecordBitmap>(&table);
    Opened = true;
}

void TQLMTableTestCursor::LoadFieldDefs() {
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

void TQLMTableTestCursor::CloseTable() {
    if (table_)
        table_->DetachCursor(*this);
    table_ = nullptr;
    Opened = false;
    RecordBitmap.reset();
    FilterExpression.reset();
    SecondFilterExpression.reset();
}

void TQLMTableTestCursor::InitRecordBuffer(void* buffer, bool applyDefaults) {
    std::memset(buffer, 0xFF, static_cast<size_t>(FirstFieldOffset));
    if (applyDefaults)
        Table().ApplyDefaults(*this, buffer, true);
}

void TQLMTableTestCursor::AddConstraint(const TQLMConstraintDef& definition) {
    if (definition.ConstraintType() != ctForeignKey)
        NotUsed();
    Table().AddForeignKey(*this, static_cast<const TQLMConstraintDefForeignKey&>(definition));
}

void TQLMTableTestCursor::DropConstraint(const std::string& name, bool cascade, bool fromPartner) {
    Table().DeleteConstraint(*this, name, fromPartner, cascade);
}

bool TQLMTableTestCursor::CurrentRecordExists() {
    return Table().CurrentRecordExists(*this);
}

int64_t TQLMTableTestCursor::GetRecordCount() {
    return Table().GetRecordCount(*this);
}

TQLMGetRecordResult TQLMTableTestCursor::GetRecord(TQLMGetRecordMode mode) {
    return static_cast<TQLMGetRecordResult>(Table().GetRecord(*this, mode));
}

void TQLMTableTestCursor::SetRecNo(int64_t recNo) {
    Table().SetRecNo(*this, recNo);
}

int64_t TQLMTableTestCursor::GetRecNo() {
    return Table().GetRecNo(*this);
}

void TQLMTableTestCursor::PostRecord(bool inserting) {
    TQLMTableData& table = Table();
    table.CheckConstraints(*this, Session, false, CurrentRecordID, inserting, OldRecordBuffer,
                           RecordBuffer);
    const bool done = inserting ? table.InsertRecord(*this) : table.UpdateRecord(*this);
    if (!done)
        throw std::runtime_error("the record manager refused the post");
}

void TQLMTableTestCursor::DeleteRecord() {
    if (!Table().DeleteRecord(*this))
        throw std::runtime_error("the record manager refused the delete");
}

int64_t TQLMTableTestCursor::DeleteAllRecords() {
    return Table().DeleteAllRecords(*this);
}

int64_t TQLMTableTestCursor::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                              const std::vector<const TQLMVariant*>& values,
                                              bool cascade) {
    return Table().UpdateAllRecords(*this, fieldNames, cascade, values);
}

void TQLMTableTestCursor::ResetRecordBitmap() {
    if (RecordBitmap)
        RecordBitmap->SetActive(false);
}

void TQLMTableTestCursor::SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) {
    SecondFilterExpression = std::move(expression);
    if (SecondFilterExpression)
        SecondFilterExpression->BindToCursor(this);
}

void TQLMTableTestCursor::CancelRange() {
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    ResetRecordBitmap();
}

void TQLMTableTestCursor::SetRange(void* startKey, void* endKey, int32_t startKeyFieldCount,
                                   int32_t endKeyFieldCount, bool startExclusive,
                                   bool endExclusive) {
    RangeStartKey = startKey;
    RangeEndKey = endKey;
    RangeStartKeyFieldCount = startKeyFieldCount;
    RangeEndKeyFieldCount = endKeyFieldCount;
    RangeStartExclusive = startExclusive;
    RangeEndExclusive = endExclusive;
    ResetRecordBitmap();
}
