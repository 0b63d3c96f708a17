/*
 * Stores a table's rows in a TQLMMemoryRecordManager reached through Rows(), and keeps its index
 * pages in its own page manager, pages_. It overrides the base table's record operations so that
 * they work on row slots. Writes take the table lock, get the cursor's session with TakeSession,
 * do the row and index work, and then commit that session's pages through CommitPages. A record ID
 * here is a slot number held in PageNo with the second part zero, so row IDs, physical record
 * numbers and comparisons all come down to slots. BLOB values get blocks of their own before a row
 * is inserted, and a deleted row's BLOB columns are set to null in the cursor buffer without being
 * freed.
 */
#include "dbengine/storage/TQLMMemoryTableData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMMemoryRecordManager.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableDataLock.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Read through the manager's const side: the other side renews the
// definitions' stamp, and every open cursor would copy them again.
bool HasDeleteActions(const TQLMTableData& table) {
    // With no constraint manager the table has no referential actions, so this returns false
    // instead of dereferencing null.
    return table.ConstraintManager() &&
           std::as_const(*table.ConstraintManager()).ConstraintDefs().HasDeleteActions();
}

// Uses the same null guard and const read as HasDeleteActions, for the update actions that
// UpdateRecord checks.
bool HasUpdateActions(const TQLMTableData& table) {
    return table.ConstraintManager() &&
           std::as_const(*table.ConstraintManager()).ConstraintDefs().HasUpdateActions();
}

} // namespace

// A non-positive allocBy falls back to QLMMemoryTableAllocBy, so allocBy 0 and allocBy -5 both
// take the default. The page manager is created here, so GetPageManager has one from construction
// on.
TQLMMemoryTableData::TQLMMemoryTableData(TQLMDatabaseData& database, std::string tableName,
                                         int32_t allocBy)
    : TQLMOwnPagesTableData(database, std::move(tableName), 10025),
      allocBy_(allocBy > 0 ? allocBy : QLMMemoryTableAllocBy),
      pages_(std::make_unique<TQLMMemoryPageManager>()) {
    // Sets the base class flags: this is a memory table and not a temporary one.
    SetMemoryTable(true);
    SetTemporaryTable(false);
}

// The indexes keep their pages in this object's page manager.
TQLMMemoryTableData::~TQLMMemoryTableData() {
    // Called in the destructor body, which runs before the member pages_ is destroyed.
    FreeManagers();
}

TQLMMemoryRecordManager* TQLMMemoryTableData::Rows() const {
    // CreateRecordManager and ReadDataPart both build a TQLMMemoryRecordManager, and this
    // static_cast relies on that.
    return static_cast<TQLMMemoryRecordManager*>(RecordManager());
}

void TQLMMemoryTableData::CommitPages(int32_t sessionID) {
    // EmptyTable and DeleteAllRecords also call this with EngineSessionID, not just with the
    // cursor's session.
    pages_->CommitSessionPages(sessionID);
}

TQLMBaseRecordManager* TQLMMemoryTableData::CreateRecordManager(int32_t /*mapFileID*/) {
    // The mapFileID argument is ignored. FieldManager() is dereferenced, so the fields must exist
    // before this is called, because the BLOB column list is taken from them.
    TQLMTableDataLock lock(*this);
    SetRecordManager(std::make_unique<TQLMMemoryRecordManager>(
        GetRecordBufferSize(), allocBy_,
        TQLMMemoryRecordManager::BlobFieldsOf(FieldManager()->FieldDefs())));
    return RecordManager();
}

void TQLMMemoryTableData::LinkForeignKeys(TQLMCursor& cursor) {
    // ConstraintManager() is dereferenced without a check, so it must exist here. Foreign key
    // actions are created only when the definitions hold foreign keys.
    if (ConstraintManager()->ConstraintDefs().HasForeignKeys)
        CreateForeignKeyActions(cursor);
}

void TQLMMemoryTableData::EmptyTable(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    // The check comes before any change, so a refused empty leaves the rows and indexes as they
    // were.
    if (HasDeleteActions(*this))
        throw EQLMException::CreateFmt(
            11494,
            "Cannot empty table '%s' - foreign key(s) with delete action referencing this table "
            "exists",
            {TableName()});
    TQLMTableData::EmptyTable(cursor);
    // Rows() is null for a table that has not been created or loaded, and that case is skipped.
    if (Rows())
        Rows()->EmptyTable(sessionID);
    // Pages are committed for both the engine session and the cursor's session.
    CommitPages(EngineSessionID);
    CommitPages(sessionID);
}

void TQLMMemoryTableData::RenameTable(TQLMCursor& cursor, const std::string& newName) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    // Names are compared ignoring case, and the table itself is skipped. So renaming 'orders' to
    // 'ORDERS' is allowed, while another table named 'Orders' blocks it with 11491.
    for (TQLMTableData* table : Database().TableDataList())
        if (table != this && TQLMCollation::SameUpperCase(table->TableName(), newName))
            throw EQLMException::CreateFmt(
                11491, "Cannot rename table '%s' to '%s' - table with such name already exists",
                {TableName(), newName});
    TQLMTableData::RenameTable(cursor, newName);
}

void TQLMMemoryTableData::DeleteConstraint(TQLMCursor& cursor, const std::string& name,
                                           bool fromPartner, bool cascade) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    TQLMTableData::DeleteConstraint(cursor, name, fromPartner, cascade);
    // The cursor's session pages are committed after the base class removes the constraint.
    CommitPages(sessionID);
}

// ---- record IDs

int64_t TQLMMemoryTableData::GetRowIDLimit() {
    TQLMTableDataLock lock(*this);
    // Returns the highest slot plus one, widened to 64 bits before the add; for example, a highest
    // slot of 4 gives 5. With no rows manager the result is 0.
    return Rows() ? int64_t{Rows()->HighestSlot()} + 1 : 0;
}

int64_t TQLMMemoryTableData::RecordIDToRowID(const TQLMRecordID& recordID) {
    // The row ID is the slot number kept in PageNo; the second part of the ID is ignored.
    return recordID.PageNo;
}

void TQLMMemoryTableData::RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) {
    // Row IDs outside 0..INT32_MAX are refused before narrowing, so 2^31 raises 10853 instead of
    // wrapping to a negative slot.
    if (rowID < 0 || rowID > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(10853, "Invalid row ID = %d in memory table '%s'",
                                       {rowID, TableName()});
    recordID = {static_cast<int32_t>(rowID), 0};
}

int TQLMMemoryTableData::CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) {
    // Orders IDs by slot alone and returns -1, 0 or 1; for example, slots 7 and 3 give 1.
    return a.PageNo == b.PageNo ? 0 : a.PageNo > b.PageNo ? 1 : -1;
}

// ---- records

void TQLMMemoryTableData::OwnBlobValues(void* recordBuffer) {
    auto* buffer = static_cast<uint8_t*>(recordBuffer);
    for (const auto& field : Rows()->BlobFields()) {
        uint8_t* slot = buffer + field.Offset;
        // Null columns are left as they are, and so are slots that already hold the buffer's own
        // value.
        if (IsNullBitSet(buffer, field.FieldNo) || BlobSlotHoldsValue(slot))
            continue;
        const void* value = GetBlobSlotValue(slot);
        // A slot that neither holds a value nor references one is cleared and marked null, so the
        // row never keeps a pointer it has not copied.
        if (!value || !BlobSlotHoldsReference(slot)) {
            std::memset(slot, 0, 8);
            SetNullBit(buffer, field.FieldNo, true);
            continue;
        }
        // The size is the memory manager's size for the whole block, so the copy includes the
        // value's header as well as its data.
        const int32_t size = MemoryManager().GetMemSize(value);
        TQLMMemoryBlock copy(size);
        std::memcpy(copy.Get(), value, static_cast<size_t>(size));
        // Release hands the new block to the slot without freeing it; from here on, the inserted
        // row is meant to carry it.
        SetBlobSlotValue(slot, copy.Release());
    }
}

void TQLMMemoryTableData::ForgetBlobValues(void* recordBuffer) {
    // With no buffer or no rows manager there is nothing to clear.
    if (!recordBuffer || !Rows())
        return;
    auto* buffer = static_cast<uint8_t*>(recordBuffer);
    for (const auto& field : Rows()->BlobFields()) {
        // Only the 8-byte slot is zeroed and the null bit set; the block the slot named is not
        // freed here.
        std::memset(buffer + field.Offset, 0, 8);
        SetNullBit(buffer, field.FieldNo, true);
    }
}

bool TQLMMemoryTableData::InsertRecord(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!Rows())
        throw EQLMException(10010, "Nil pointer occured");
    if (!cursor.RecordBuffer)
        throw EQLMException(10018, "Nil pointer occured");
    // The values are copied before the row is stored. MarkBlobsOwned(false) then keeps the cursor
    // from freeing them with its buffer.
    OwnBlobValues(cursor.RecordBuffer);
    MarkBlobsOwned(cursor, false);
    // The saved position is used to restore the cursor on failure and to reposition it after
    // success.
    const TQLMCursorPosition saved = cursor.SavePositionRecord();
    TQLMRecordID id;
    // A refused insert added nothing, so the values go back to the buffer and false is returned
    // without committing pages.
    if (!Rows()->InsertRecord(cursor.RecordBuffer, id, sessionID)) {
        MarkBlobsOwned(cursor, true); // still the buffer's to free
        return false;
    }
    // The cursor names the new row before InsertRecordKeys is handed the cursor.
    cursor.CurrentRecordID = id;
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    try {
        if (IndexManager())
            IndexManager()->InsertRecordKeys(cursor);
    } catch (...) {
        // The row goes again, with what keys it got; its values stay the buffer's.
        try {
            // Errors while removing partial keys are swallowed, so the exception that gets
            // rethrown is the first one.
            IndexManager()->DeleteRecordKeys(cursor);
        } catch (...) {
        }
        MarkBlobsOwned(cursor, true);
        // The row is removed by its slot number, the PageNo of its ID.
        Rows()->RemoveRecord(id.PageNo);
        cursor.RestorePositionRecord(saved);
        CommitPages(sessionID);
        throw;
    }
    CommitPages(sessionID);
    RepositionAfterInsert(cursor, saved);
    return true;
}

bool TQLMMemoryTableData::FindNeighbour(TQLMCursor& cursor, TQLMRecordID& neighbour) {
    // The scratch buffer is large enough for a record plus its record ID and bookmark flag, or the
    // cursor's own buffer size if that is larger. GetRecord can then read into it without touching
    // the caller's buffer.
    TQLMMemoryBlock scratch(std::max(cursor.RecordBufferSize,
                                     GetRecordBufferSize() + QLMRecordIDSize + QLMBookmarkFlagSize),
                            true);
    void* buffer = cursor.RecordBuffer;
    const TQLMCursorPosition position = cursor.SavePositionRecord();
    cursor.RecordBuffer = scratch.Get();
    bool found = false;
    try {
        // The next record is tried first, then the prior one, each starting from the saved
        // position. For example, for the last row in the order, the prior row is returned.
        for (uint8_t mode : {nmNext, nmPrior}) {
            cursor.RestorePositionRecord(position);
            if (GetRecord(cursor, mode) == nrFound) {
                neighbour = cursor.CurrentRecordID;
                found = true;
                break;
            }
        }
    } catch (...) {
        // The caller's buffer and position are restored on both the exception path and the normal
        // path.
        cursor.RecordBuffer = buffer;
        cursor.RestorePositionRecord(position);
        throw;
    }
    cursor.RecordBuffer = buffer;
    cursor.RestorePositionRecord(position);
    return found;
}

bool TQLMMemoryTableData::DeleteRecord(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!Rows())
        throw EQLMException(10013, "Nil pointer occured");
    // Referential actions run before anything of this row is removed.
    if (HasDeleteActions(*this))
        ProcessReferentialActions(cursor, false);
    // Values the buffer owns are an unposted edit; the row's own values go
    // with the row.
    FreeOwnedBlobValues(cursor.RecordBuffer);
    TQLMRecordID neighbour;
    // The neighbour is looked up before the row's keys and slot are removed.
    const bool hasNeighbour = FindNeighbour(cursor, neighbour);
    // The ID is copied after FindNeighbour, which has put the cursor back on this row.
    const TQLMRecordID id = cursor.CurrentRecordID;
    if (IndexManager())
        IndexManager()->DeleteRecordKeys(cursor);
    if (!Rows()->DeleteRecord(id, sessionID)) {
        CommitPages(sessionID);
        return false;
    }
    // The row's BLOB blocks went with it, so the buffer's slots must stop naming them.
    ForgetBlobValues(cursor.RecordBuffer);
    // A restricted cursor's bitmap drops the row only if it lists it (GetRecNo above 0).
    if (cursor.RecordBitmap && cursor.RecordBitmap->Active() &&
        cursor.RecordBitmap->GetRecNo(id) > 0)
        cursor.RecordBitmap->RemoveRecordID(id);
    // If rows remain and a neighbour was found, the cursor moves there and rereads it into the
    // buffer; otherwise it goes before the first record.
    if (Rows()->RecordCount > 0 && hasNeighbour) {
        cursor.CurrentRecordID = neighbour;
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
        if (cursor.RecordBuffer)
            ReadRecord(sessionID, neighbour, cursor.RecordBuffer);
    } else {
        cursor.SetToBegin();
    }
    CommitPages(sessionID);
    return true;
}

bool TQLMMemoryTableData::UpdateRecord(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!Rows())
        throw EQLMException(10014, "Nil pointer occured");
    if (!cursor.RecordBuffer)
        throw EQLMException(10017, "Nil pointer occured");
    // Update actions run before the keys and the row are changed.
    if (HasUpdateActions(*this))
        ProcessReferentialActions(cursor, true);
    if (IndexManager())
        IndexManager()->UpdateRecordKeys(cursor);
    const bool updated =
        Rows()->UpdateRecord(cursor.RecordBuffer, cursor.CurrentRecordID, sessionID);
    // Pages are committed whether or not the row manager accepted the update; only an accepted
    // update repositions the cursor.
    CommitPages(sessionID);
    if (updated)
        RepositionAfterUpdate(cursor);
    return updated;
}

int64_t TQLMMemoryTableData::DeleteAllRecords(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!Rows())
        throw EQLMException(11312, "Nil pointer occured");
    const int64_t total = Rows()->RecordCount;
    // Counting builds a restricted cursor's bitmap, so a filter is never
    // taken for the whole table.
    const int64_t seen = GetRecordCount(cursor);
    // Seeing more records than are stored is refused; for example, 12 seen with 10 stored raises
    // 11311.
    if (seen > total)
        throw EQLMException::CreateFmt(11311, "Invalid record count = %d. Limit is %d",
                                       {seen, total});
    int64_t deleted = total;
    // The fast path runs only when the cursor sees every row and no delete actions exist.
    // Otherwise the base class does the delete, and its count is returned.
    if (seen < total || HasDeleteActions(*this)) {
        deleted = TQLMTableData::DeleteAllRecords(cursor);
    } else {
        // The fast path empties the rows, commits the engine session's pages and clears every
        // index. It then turns off the cursor's bitmap, because no listed row remains.
        Rows()->EmptyTable(sessionID);
        CommitPages(EngineSessionID);
        ClearAllIndexes(sessionID);
        if (cursor.RecordBitmap)
            cursor.RecordBitmap->SetActive(false);
    }
    // Session pages are committed only when the table has indexes.
    if (HasIndexes())
        CommitPages(sessionID);
    cursor.SetToBegin();
    return deleted;
}

int64_t TQLMMemoryTableData::UpdateAllRecords(TQLMCursor& cursor,
                                              const std::vector<std::string>& fieldNames,
                                              bool skipForeignKeys,
                                              const std::vector<const TQLMVariant*>& values) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!Rows())
        throw EQLMException(11450, "Nil pointer occured");
    int64_t updated = 0;
    try {
        // Pages changed before an exception are still committed before it is rethrown.
        updated = TQLMTableData::UpdateAllRecords(cursor, fieldNames, skipForeignKeys, values);
    } catch (...) {
        CommitPages(sessionID);
        throw;
    }
    CommitPages(sessionID);
    return updated;
}

// ---- record numbers and counts

void TQLMMemoryTableData::SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!Rows())
        throw EQLMException(10074, "Nil pointer occured");
    // Record numbers start at 1 and positions at 0, so recNo 3 asks for position 2. A negative
    // slot leaves the cursor where it was.
    const int32_t slot = Rows()->SlotOfPosition(recNo - 1);
    if (slot >= 0)
        cursor.CurrentRecordID = {slot, 0};
}

int64_t TQLMMemoryTableData::GetPhysicalRecNo(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    if (!Rows())
        throw EQLMException(10033, "Nil pointer occured");
    return Rows()->PositionOfSlot(cursor.CurrentRecordID.PageNo);
}

int64_t TQLMMemoryTableData::GetPhysicalRecordCount() {
    TQLMTableDataLock lock(*this);
    if (!Rows())
        throw EQLMException(10009, "Nil pointer occured");
    return Rows()->RecordCount;
}

int64_t TQLMMemoryTableData::GetLastAutoincValue(int32_t fieldNo, TQLMBaseSession* /*session*/) {
    TQLMTableDataLock lock(*this);
    // Field numbers start at 0. With no field manager the count is 0, so every number is refused;
    // with 5 fields, fieldNo 5 raises 30335.
    const int32_t count = FieldManager() ? FieldManager()->FieldDefs().GetCount() : 0;
    if (fieldNo < 0 || fieldNo >= count)
        throw EQLMException::CreateFmt(30335, "Field #%d not found", {fieldNo});
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    // The value is the current value of the sequence named by the field's SequenceObjectID; the
    // session argument is not used.
    return SequenceManager()->GetSequenceDef(field.SequenceObjectID).CurrentValue;
}

void TQLMMemoryTableData::SetLastAutoincValue(int32_t fieldNo, TQLMCursor& cursor, int64_t value) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    const int32_t count = FieldManager() ? FieldManager()->FieldDefs().GetCount() : 0;
    if (fieldNo < 0 || fieldNo >= count)
        throw EQLMException::CreateFmt(10575, "Field #%d not found", {fieldNo});
    const TQLMFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(fieldNo);
    // The value is written straight into the sequence definition through the reference
    // GetSequenceDef returns.
    SequenceManager()->GetSequenceDef(field.SequenceObjectID).CurrentValue = value;
}
