/*
 * Carries out the storage-test cursor's record operations by passing each one to the table object
 * from Table(), together with the cursor itself, so the table works on this cursor's buffers and
 * position. TakeTable and ForgetTable frame the time the cursor is attached. TakeTable rewinds the
 * cursor, takes new index and constraint definitions and a record bitmap, then marks it opened.
 * ForgetTable drops the bitmap and both filters. LoadFieldDefs reads Table()'s field manager, so
 * it needs an attached table, and it must run before InitRecordBuffer or PostRecord, because it
 * sizes the buffers they use.
 */
#include "TQLMStorageTestCursor.h"

#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstring>
#include <stdexcept>

// Only the session's address is kept, so the session must outlive the cursor.
TQLMStorageTestCursor::TQLMStorageTestCursor(TQLMBaseSession& session, const std::string& tableName,
                                             bool exclusive) {
    Session = &session;
    TableName = tableName;
    Exclusive = exclusive;
}

void TQLMStorageTestCursor::TakeTable(TQLMTableData& table) {
    // Rewinding comes first, so a cursor moved to another table reads it from its first record.
    SetToBegin();
    IndexDefs = std::make_unique<TQLMIndexDefs>();
    // Definitions held from an earlier table are replaced by new objects, not merged.
    IndexDefs->Assign(table.IndexManager()->IndexDefs());
    ConstraintDefs = std::make_unique<TQLMConstraintDefs>();
    // A table without a constraint manager leaves ConstraintDefs as a new, empty object rather
    // than null.
    if (table.ConstraintManager())
        ConstraintDefs->Assign(table.ConstraintManager()->ConstraintDefs());
    RecordBitmap = std::make_shared<TQLMRecordBitmap>(&table);
    // Opened is set last, once every piece of held state is in place.
    Opened = true;
}

void TQLMStorageTestCursor::ForgetTable() {
    // Field and index definitions and the record buffers are kept; only the table-bound bitmap and
    // the filters go.
    Opened = false;
    RecordBitmap.reset();
    FilterExpression.reset();
    SecondFilterExpression.reset();
}

void TQLMStorageTestCursor::LoadFieldDefs() {
    TQLMTableData& table = Table();
    FieldDefs = std::make_unique<TQLMFieldDefs>();
    FieldDefs->Assign(table.FieldManager()->FieldDefs());
    // Field offsets come before CalcRecordLayout, and RecordBufferSize is read only after it has
    // run.
    FieldDefs->CalcFieldOffsets();
    VisibleFieldDefs = std::make_unique<TQLMFieldDefs>();
    VisibleFieldDefs->Assign(*FieldDefs);
    // Each visible field takes its own index as its table field number, so every field is visible,
    // in table order.
    for (int32_t i = 0; i < VisibleFieldDefs->GetCount(); ++i)
        VisibleFieldDefs->GetFieldDef(i)->TableFieldNumber = i;
    CalcRecordLayout();
    record = TQLMMemoryBlock(RecordBufferSize, true);
    oldRecord = TQLMMemoryBlock(RecordBufferSize, true);
    // The raw buffer pointers point into the blocks held by `record` and `oldRecord`, so replacing
    // either block means resetting its pointer too.
    RecordBuffer = record.Get();
    OldRecordBuffer = oldRecord.Get();
}

void TQLMStorageTestCursor::InitRecordBuffer(void* buffer, bool applyDefaults) {
    // Only the bytes before FirstFieldOffset are set, all to 0xFF; the field bytes are left as
    // they were unless defaults are applied.
    std::memset(buffer, 0xFF, static_cast<size_t>(FirstFieldOffset));
    if (applyDefaults)
        Table().ApplyDefaults(*this, buffer, true);
}

void TQLMStorageTestCursor::AddConstraint(const TQLMConstraintDef& definition) {
    // The static_cast below holds only for a ctForeignKey definition, so every other kind goes to
    // NotUsed().
    if (definition.ConstraintType() != ctForeignKey)
        NotUsed();
    Table().AddForeignKey(*this, static_cast<const TQLMConstraintDefForeignKey&>(definition));
}

void TQLMStorageTestCursor::DropConstraint(const std::string& name, bool cascade,
                                           bool fromPartner) {
    // The table takes fromPartner before cascade, which is the reverse of this method's order.
    Table().DeleteConstraint(*this, name, fromPartner, cascade);
}

bool TQLMStorageTestCursor::CurrentRecordExists() {
    return Table().CurrentRecordExists(*this);
}

int64_t TQLMStorageTestCursor::GetRecordCount() {
    return Table().GetRecordCount(*this);
}

TQLMGetRecordResult TQLMStorageTestCursor::GetRecord(TQLMGetRecordMode mode) {
    return static_cast<TQLMGetRecordResult>(Table().GetRecord(*this, mode));
}

void TQLMStorageTestCursor::SetRecNo(int64_t recNo) {
    Table().SetRecNo(*this, recNo);
}

int64_t TQLMStorageTestCursor::GetRecNo() {
    return Table().GetRecNo(*this);
}

void TQLMStorageTestCursor::PostRecord(bool inserting) {
    TQLMTableData& table = Table();
    // Constraints are checked first, against both the old and the new buffer and the current
    // record ID. CloseBlobs is a no-op in this class.
    table.CheckConstraints(*this, Session, false, CurrentRecordID, inserting, OldRecordBuffer,
                           RecordBuffer);
    CloseBlobs(true);
    // `inserting` picks insert or update, and a false result from either is raised as
    // runtime_error.
    const bool done = inserting ? table.InsertRecord(*this) : table.UpdateRecord(*this);
    if (!done)
        throw std::runtime_error("the record manager refused the post");
}

void TQLMStorageTestCursor::DeleteRecord() {
    if (!Table().DeleteRecord(*this))
        throw std::runtime_error("the record manager refused the delete");
}

int64_t TQLMStorageTestCursor::DeleteAllRecords() {
    return Table().DeleteAllRecords(*this);
}

int64_t TQLMStorageTestCursor::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                                const std::vector<const TQLMVariant*>& values,
                                                bool cascade) {
    // Here too the table's argument order differs: cascade comes before values.
    return Table().UpdateAllRecords(*this, fieldNames, cascade, values);
}

void TQLMStorageTestCursor::ResetRecordBitmap() {
    // The bitmap is deactivated, not released. Before TakeTable or after ForgetTable there is
    // none, and nothing happens.
    if (RecordBitmap)
        RecordBitmap->SetActive(false);
}

void TQLMStorageTestCursor::SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) {
    // This sets the second filter slot, not FilterExpression. It replaces any earlier expression,
    // and a null one clears the slot without binding.
    SecondFilterExpression = std::move(expression);
    if (SecondFilterExpression)
        SecondFilterExpression->BindToCursor(this);
}
