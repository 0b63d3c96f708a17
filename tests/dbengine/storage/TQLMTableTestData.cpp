/*
 * A test table kind whose rows live in a TQLMTableTestRecordManager and whose index pages live in
 * an in-memory page manager of 512-byte pages. CreateTable checks and stores the definitions, then
 * builds the record manager. The insert, update and delete methods wrap the record manager with
 * index-key upkeep, referential actions and cursor repositioning. Record IDs are converted to row
 * IDs and compared through the same TestRowOrder key that orders the stored rows, so ID order and
 * storage order agree.
 */
#include "TQLMTableTestData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMRecordBitmap.h"

TQLMTableTestData::TQLMTableTestData(TQLMDatabaseData& database, const std::string& tableName)
    : TQLMTableData(database, tableName) {}

// The indexes keep their pages in this object's page manager.
TQLMTableTestData::~TQLMTableTestData() {
    // This runs in the body, before the member pages_ is destroyed, so the managers are freed
    // while their pages still exist.
    FreeManagers();
}

TQLMBaseRecordManager* TQLMTableTestData::CreateRecordManager(int32_t) {
    // The map file ID is ignored; rows are copied at the table's record buffer size.
    SetRecordManager(std::make_unique<TQLMTableTestRecordManager>(GetRecordBufferSize()));
    return RecordManager();
}

TQLMTableTestRecordManager& TQLMTableTestData::Rows() const {
    // Valid only after CreateRecordManager has installed the test manager.
    return static_cast<TQLMTableTestRecordManager&>(*RecordManager());
}

void TQLMTableTestData::CreateTable(TQLMCursor& cursor, const TQLMFieldDefs& fieldDefs,
                                    const TQLMConstraintDefs& constraintDefs,
                                    const TQLMIndexDefs& indexDefs) {
    // All three checks come before any definition is stored.
    CheckFieldDefs(fieldDefs);
    CheckIndexDefs(indexDefs);
    CheckConstraintDefs(constraintDefs);
    SetTableName(cursor.TableName);
    CreateSequenceManager();
    SetFieldDefs(fieldDefs);
    SetIndexDefs(indexDefs);
    SetConstraintDefs(constraintDefs);
    CreateAutoincSequences();
    CreateRecordManager(-1);
    GetRecordSizes(cursor);
    if (ConstraintManager()->ConstraintDefs().HasForeignKeys)
        CreateForeignKeyActions(cursor);
}

int64_t TQLMTableTestData::RecordIDToRowID(const TQLMRecordID& recordID) {
    return static_cast<int64_t>(TestRowOrder(recordID));
}

void TQLMTableTestData::RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) {
    recordID = TestRowID(static_cast<uint64_t>(rowID));
}

int TQLMTableTestData::CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) {
    const uint64_t x = TestRowOrder(a);
    const uint64_t y = TestRowOrder(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool TQLMTableTestData::InsertRecord(TQLMCursor& cursor) {
    // The position is saved before the insert moves the cursor, so RepositionAfterInsert can use
    // it. A failed insert returns before any cursor field is set.
    const TQLMCursorPosition saved = cursor.SavePositionRecord();
    TQLMRecordID id;
    if (!Rows().InsertRecord(cursor.RecordBuffer, id, SessionIDOf(cursor)))
        return false;
    cursor.CurrentRecordID = id;
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    // Index keys are added only after the cursor holds the new row's ID and is off both BOF and
    // EOF.
    IndexManager()->InsertRecordKeys(cursor);
    RepositionAfterInsert(cursor, saved);
    return true;
}

bool TQLMTableTestData::UpdateRecord(TQLMCursor& cursor) {
    // Referential actions run before the index keys and the stored row change.
    if (ConstraintManager() && ConstraintManager()->ConstraintDefs().HasUpdateActions())
        ProcessReferentialActions(cursor, true);
    IndexManager()->UpdateRecordKeys(cursor);
    if (!Rows().UpdateRecord(cursor.RecordBuffer, cursor.CurrentRecordID, SessionIDOf(cursor)))
        return false;
    RepositionAfterUpdate(cursor);
    return true;
}

bool TQLMTableTestData::DeleteRecord(TQLMCursor& cursor) {
    if (ConstraintManager() && ConstraintManager()->ConstraintDefs().HasDeleteActions())
        ProcessReferentialActions(cursor, false);
    IndexManager()->DeleteRecordKeys(cursor);
    // The ID is copied before the delete so the bitmap can still be cleared of it once the row is
    // gone. Afterwards the cursor goes back to before the first row.
    const TQLMRecordID id = cursor.CurrentRecordID;
    if (!Rows().DeleteRecord(id, SessionIDOf(cursor)))
        return false;
    if (cursor.RecordBitmap && cursor.RecordBitmap->Active() &&
        cursor.RecordBitmap->GetRecNo(id) > 0)
        cursor.RecordBitmap->RemoveRecordID(id);
    cursor.SetToBegin();
    return true;
}

void TQLMTableTestData::SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) {
    // recNo is 1-based. With three rows, 0 or 4 gives the empty ID of page -1 and error 10580.
    const TQLMRecordID id = Rows().IDAt(recNo);
    if (id.PageNo == -1)
        throw EQLMException::CreateFmt(10580, "Error - cannot set RecNo = %d, TableName = '%s'",
                                       {recNo, TableName()});
    cursor.CurrentRecordID = id;
}

int64_t TQLMTableTestData::GetPhysicalRecNo(TQLMCursor& cursor) {
    return Rows().GetRecNo(cursor.CurrentRecordID, SessionIDOf(cursor));
}

int64_t TQLMTableTestData::GetPhysicalRecordCount() {
    return RecordManager() ? RecordManager()->GetRecordCount() : 0;
}
