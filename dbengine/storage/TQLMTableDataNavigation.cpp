// Search and navigation of a table for its cursors: moves through the table
// or through a restricted cursor's record bitmap, record counts and record
// numbers, Locate and key search, and keeping a bitmap current after posts.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMValueScope.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMLockGuard.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMRowBlobs.h"
#include "dbengine/storage/TQLMTableData.h"
#include "dbengine/storage/TQLMTableSearch.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// A move `mode` from where the cursor stands, in its index order.
TQLMNavigationRequest RequestFrom(const TQLMCursor& cursor, uint8_t mode) {
    TQLMNavigationRequest request;
    request.Mode = mode;
    request.IndexID = cursor.IndexObjectID;
    request.RecordID = cursor.CurrentRecordID;
    request.RecordBuffer = cursor.RecordBuffer;
    request.FromStart = cursor.BeforeFirst ? 1 : 0;
    request.FromEnd = cursor.AfterLast ? 1 : 0;
    // A restricted cursor tests the records it reads against its filters.
    if (!cursor.IsRestricted())
        request.UnreadColumns = cursor.UnreadColumns;
    request.UnreadableValues = cursor.UnreadableValues;
    request.RowBlobs = cursor.RowBlobs;
    return request;
}

} // namespace

// Applies a request's result to the cursor: nrFound makes RecordID current and clears both end
// flags, nrBOF and nrEOF park the cursor at that end, and any other result, such as
// nrNotApplicable, leaves the cursor untouched.
void TQLMTableData::TakeMove(TQLMCursor& cursor, const TQLMNavigationRequest& request) {
    switch (request.Result) {
    case nrFound:
        cursor.CurrentRecordID = request.RecordID;
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
        break;
    case nrBOF:
        cursor.SetToBegin();
        break;
    case nrEOF:
        cursor.SetToEnd();
        break;
    default:
        break;
    }
}

// Binds the cursor's session and runs one TQLMTableSearch under lock_, packing the arguments into
// its request and returning Run's outcome.
bool TQLMTableData::SearchRecords(TQLMCursor& cursor, TQLMScanExpression* expression,
                                  const TQLMScanSearchCondition* extraCondition,
                                  bool fromStartOrEnd, bool forward, TQLMRecordID* foundID,
                                  TQLMRecordBitmap* bitmap, bool /*readBracket*/, bool firstOnly) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    TQLMTableSearch search(*this, cursor);
    TQLMTableSearch::TRequest request;
    request.Expression = expression;
    request.ExtraCondition = extraCondition;
    request.FromStartOrEnd = fromStartOrEnd;
    request.Forward = forward;
    request.FoundID = foundID;
    request.Bitmap = bitmap;
    request.FirstOnly = firstOnly;
    return search.Run(request);
}

void TQLMTableData::NavigateTable(int32_t sessionID, TQLMNavigationRequest& request) {
    TQLMLockGuard guard(lock_);
    NavigateTableHeld(sessionID, request);
}

// Index-ordered steps go to the index manager and everything else goes to the record manager in
// storage order: IndexID 5 with nmNext uses the index, while IndexID 5 with nmCurrent, or IndexID
// -1 with any mode, uses the record manager. A missing manager or buffer raises 10015, 10016 or
// 10380 first.
void TQLMTableData::NavigateTableHeld(int32_t sessionID, TQLMNavigationRequest& request) {
    if (!recordManager_)
        throw EQLMException(10015, "Nil pointer occured");
    if (!indexManager_)
        throw EQLMException(10016, "Nil pointer occured");
    if (!request.RecordBuffer)
        throw EQLMException(10380, "Nil pointer occured");
    request.SessionID = sessionID;
    if (request.IndexID != -1 && (request.Mode == nmNext || request.Mode == nmPrior)) {
        indexManager_->Navigate(sessionID, request);
        return;
    }
    // RepairRead is copied to the record manager on every storage-order move, so the value set for
    // this call, such as the one GetRecordHeld sets, reaches the read.
    recordManager_->RepairRead = RepairRead;
    recordManager_->Navigate(request);
    // A page the storage failed to give is no sign of damage: the move
    // fails with it rather than answering that it found no row.
    if (request.Failure && IsStorageFailure(request.Failure))
        std::rethrow_exception(request.Failure);
}

// Visits found records until `visit` returns false or a move finds nothing. A storage-order walk
// is handed whole to NavigateRun; index-ordered steps, and requests that fail NavigateTableHeld's
// checks, go step by step through NavigateTableHeld, which raises those checks' errors.
void TQLMTableData::NavigateTableRun(int32_t sessionID, TQLMNavigationRequest& request,
                                     const std::function<bool()>& visit) {
    TQLMLockGuard guard(lock_);
    const bool storageOrder =
        request.IndexID == -1 || (request.Mode != nmNext && request.Mode != nmPrior);
    if (!storageOrder || !recordManager_ || !indexManager_ || !request.RecordBuffer) {
        for (;;) {
            NavigateTableHeld(sessionID, request);
            if (request.Result != nrFound || !visit())
                return;
            // Only the first step may start from an end; later steps go on from the RecordID the
            // previous step left.
            request.FromStart = 0;
            request.FromEnd = 0;
        }
    }
    request.SessionID = sessionID;
    recordManager_->RepairRead = RepairRead;
    recordManager_->NavigateRun(request, visit);
}

// RecordPassesCursor reads the sign as the record's place against a range key: negative before it,
// zero equal, positive after. An unknown index ID raises 11497.
int TQLMTableData::CompareRecordKeys(int32_t indexID, const void* a, const void* b,
                                     int32_t columnCount) {
    if (!indexManager_ || !indexManager_->IndexDefs().FindByObjectID(indexID))
        throw EQLMException::CreateFmt(11497, "Cannot find index by ID = %d", {indexID});
    return indexManager_->GetIndex(indexID).CompareRecordKeys(a, b, columnCount);
}

// Tests the record in the cursor's buffer against the range start, the range end, both filter
// expressions and the RecordFilter callback, in that order, and stops at the first failure; a
// cursor with none of them set passes every record.
bool TQLMTableData::RecordPassesCursor(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    void* record = cursor.RecordBuffer;
    if (cursor.RangeStartKey) {
        const int c = CompareRecordKeys(cursor.IndexObjectID, record, cursor.RangeStartKey,
                                        cursor.RangeStartKeyFieldCount);
        // An exclusive start rejects a key equal to the start key (c = 0); an inclusive start
        // keeps it and rejects only c < 0. The end bound below mirrors this.
        if (cursor.RangeStartExclusive ? c <= 0 : c < 0)
            return false;
    }
    if (cursor.RangeEndKey) {
        const int c = CompareRecordKeys(cursor.IndexObjectID, record, cursor.RangeEndKey,
                                        cursor.RangeEndKeyFieldCount);
        if (cursor.RangeEndExclusive ? c >= 0 : c > 0)
            return false;
    }
    for (TQLMScanExpression* filter :
         {cursor.FilterExpression.get(), cursor.SecondFilterExpression.get()}) {
        if (!filter)
            continue;
        filter->BindToRecordBuffer(record);
        if (!filter->RecordPasses())
            return false;
    }
    return !cursor.RecordFilter || cursor.RecordFilter(record, cursor.OwnerDataSet);
}

// ---- bitmaps

TQLMRecordBitmap& TQLMTableData::BitmapOf(TQLMCursor& cursor) {
    if (!cursor.RecordBitmap)
        cursor.RecordBitmap = std::make_shared<TQLMRecordBitmap>(this);
    return *cursor.RecordBitmap;
}

// Gives the bitmap to navigate or count by and builds it on first need. Null means the cursor is
// unrestricted or its bitmap came out with CollectAll set; callers then use the whole table.
TQLMRecordBitmap* TQLMTableData::ActiveBitmap(TQLMCursor& cursor) {
    if (!cursor.IsRestricted())
        return nullptr;
    TQLMRecordBitmap& bitmap = BitmapOf(cursor);
    if (!bitmap.Active())
        BuildFilterBitmap(cursor);
    return bitmap.CollectAll() ? nullptr : &bitmap;
}

// The cursor keeps its place: a dataset that counts its records stays on
// its record.
void TQLMTableData::BuildFilterBitmap(TQLMCursor& cursor) {
    // Builds a restricted cursor's bitmap by one forward search from the table's start, run
    // through the cursor.
    TQLMLockGuard guard(lock_);
    TakeSession(cursor);
    TQLMRecordBitmap& bitmap = BitmapOf(cursor);
    // The bitmap stays inactive while it is built: if the search throws it remains inactive, and
    // the next ActiveBitmap call builds it again.
    bitmap.SetActive(false);
    bitmap.SetIndexOrdered(cursor.IsIndexActive());
    bitmap.SizeForTable();
    bool collectAll = false;
    if (PhysicalRecordCountHeld() > 0) {
        // The scratch buffer is at least the cursor's buffer size and at least a record plus a
        // record ID plus one byte; the search reads into it, so the cursor's own record stays
        // intact.
        TQLMMemoryBlock record(
            std::max(cursor.RecordBufferSize, GetRecordBufferSize() + QLMRecordIDSize + 1), true);
        void* buffer = cursor.RecordBuffer;
        // Position and buffer are swapped out for the search and put back both on success and
        // before rethrowing.
        const TQLMCursorPosition position = cursor.SavePositionRecord();
        cursor.RecordBuffer = record.Get();
        cursor.SetToBegin();
        try {
            SearchRecords(cursor, nullptr, nullptr, true, true, nullptr, &bitmap, true, false);
        } catch (...) {
            cursor.RecordBuffer = buffer;
            cursor.RestorePositionRecord(position);
            bitmap.SetActive(false);
            throw;
        }
        cursor.RecordBuffer = buffer;
        cursor.RestorePositionRecord(position);
        collectAll = bitmap.CollectAll();
    }
    bitmap.SetActive(true);
    bitmap.SetCollectAll(collectAll);
}

// Steps through the bitmap's IDs instead of the table, then reads the record. Example: bitmap 3,
// 7, 9, cursor on 3, nmNext; 7 was deleted, so its read fails, 7 is found gone, and the step
// repeats from 7 to land on 9. A row that still exists but gives no record yields nrNotApplicable,
// with the cursor on that ID and its end flags unchanged.
uint8_t TQLMTableData::NavigateBitmap(TQLMCursor& cursor, TQLMRecordBitmap& bitmap, uint8_t mode) {
    TQLMNavigationRequest request;
    request.SessionID = sessionID_;
    request.Mode = mode;
    request.RecordID = cursor.CurrentRecordID;
    request.FromStart = cursor.BeforeFirst ? 1 : 0;
    request.FromEnd = cursor.AfterLast ? 1 : 0;
    request.RecordBuffer = cursor.RecordBuffer;
    // A statement that changes the rows it listed from the set reads each
    // one where it stands: the set keeps them all until the statement ends,
    // so the search for the row in the set would find it every time.
    if (mode == nmCurrent && cursor.ChangingListedRows && !request.FromStart && !request.FromEnd &&
        bitmap.Active() && bitmap.IDs().Count() > 0)
        request.Result = nrFound;
    else
        bitmap.Navigate(request);
    // The set decided which rows belong: a row read from it is not tested
    // against the filters again, and may be read without unread columns. A
    // move passes over a row of the set deleted since the set was made, as
    // a walk of the whole table meets no deleted row.
    const bool move = mode == nmNext || mode == nmPrior;
    while (request.Result == nrFound) {
        bool gone = false;
        if (ReadBitmapRow(cursor, request.RecordID, move, gone))
            break;
        if (!gone) {
            cursor.CurrentRecordID = request.RecordID;
            return nrNotApplicable;
        }
        bitmap.Navigate(request);
    }
    TakeMove(cursor, request);
    return request.Result;
}

// Returns true when the record was read. Otherwise `gone` says whether the row no longer exists;
// that is asked only on a move, so a failed nmCurrent read leaves `gone` false. A read that throws
// is rethrown unless this is a move and the row is gone.
bool TQLMTableData::ReadBitmapRow(TQLMCursor& cursor, const TQLMRecordID& id, bool move,
                                  bool& gone) {
    // A row whose page cannot even be asked counts as there: its read's
    // error stands.
    const auto there = [&] {
        try {
            return recordManager_->RecordExists(id, sessionID_);
        } catch (const EQLMException&) {
            return true;
        }
    };
    try {
        if (ReadRecord(sessionID_, id, cursor.RecordBuffer, cursor.UnreadColumns))
            return true;
    } catch (const EQLMException&) {
        if (!move || there())
            throw;
        gone = true;
        return false;
    }
    gone = move && !there();
    return false;
}

// ---- moves

uint8_t TQLMTableData::GetRecord(TQLMCursor& cursor, uint8_t mode) {
    TQLMLockGuard guard(lock_);
    return GetRecordHeld(cursor, mode);
}

// An empty table answers nrEOF without touching the cursor; an unrestricted cursor walks the
// table; a restricted one walks its bitmap when ActiveBitmap gives one, else searches step by
// step. RepairRead holds the cursor's RepairMode meanwhile.
uint8_t TQLMTableData::GetRecordHeld(TQLMCursor& cursor, uint8_t mode) {
    const int32_t sessionID = TakeSession(cursor);
    TQLMValueScope repair(RepairRead, cursor.RepairMode);
    if (PhysicalRecordCountHeld() == 0)
        return nrEOF;
    if (!cursor.IsRestricted())
        return NavigateAllRows(cursor, mode, sessionID);
    if (TQLMRecordBitmap* bitmap = ActiveBitmap(cursor))
        return NavigateBitmap(cursor, *bitmap, mode);
    return NavigateCursorHeld(cursor, mode);
}

uint8_t TQLMTableData::NavigateCursor(TQLMCursor& cursor, uint8_t mode) {
    TQLMLockGuard guard(lock_);
    return NavigateCursorHeld(cursor, mode);
}

// For a restricted cursor, nmNext and nmPrior search for the next matching record from the cursor,
// or from the table's start or end when the cursor stands at the opposite end (BeforeFirst with
// nmNext searches forward from the start). They then read the record by one nested nmCurrent call.
// Other modes read through the table, then test the record.
uint8_t TQLMTableData::NavigateCursorHeld(TQLMCursor& cursor, uint8_t mode) {
    const int32_t sessionID = TakeSession(cursor);
    const bool restricted = cursor.IsRestricted();
    if (restricted && (mode == nmNext || mode == nmPrior)) {
        const bool next = mode == nmNext;
        // Nothing lies beyond the end the cursor stands at.
        if (next ? cursor.AfterLast : cursor.BeforeFirst)
            return next ? nrEOF : nrBOF;
        TQLMRecordID found;
        const bool fromEnd = next ? cursor.BeforeFirst : cursor.AfterLast;
        if (!SearchRecords(cursor, nullptr, nullptr, fromEnd, next, &found, nullptr, true, false)) {
            if (next)
                cursor.SetToEnd();
            else
                cursor.SetToBegin();
            return next ? nrEOF : nrBOF;
        }
        cursor.CurrentRecordID = found;
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
        return NavigateCursorHeld(cursor, nmCurrent);
    }
    const uint8_t result = NavigateAllRows(cursor, mode, sessionID);
    // TakeMove has already put the cursor on the record, so a failing record stays current while
    // the caller gets nrNotApplicable.
    if (restricted && result == nrFound && !RecordPassesCursor(cursor))
        return nrNotApplicable;
    return result;
}

uint8_t TQLMTableData::NavigateAllRows(TQLMCursor& cursor, uint8_t mode, int32_t sessionID) {
    TQLMNavigationRequest request = RequestFrom(cursor, mode);
    // Row blobs, if the cursor has them, are started on the buffer before the read fills it.
    if (request.RowBlobs != nullptr)
        request.RowBlobs->StartLoad(request.RecordBuffer, RowChanges());
    NavigateTableHeld(sessionID, request);
    TakeMove(cursor, request);
    return request.Result;
}

// Works like the unrestricted path of GetRecordHeld, but the request is PositionOnly and no
// restriction or bitmap is consulted, even for a restricted cursor.
uint8_t TQLMTableData::MoveCursorPosition(TQLMCursor& cursor, uint8_t mode) {
    TQLMLockGuard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    TQLMValueScope repair(RepairRead, cursor.RepairMode);
    if (PhysicalRecordCountHeld() == 0)
        return nrEOF;
    // The buffer is still needed where the move must read the record it
    // starts from.
    TQLMNavigationRequest request = RequestFrom(cursor, mode);
    request.PositionOnly = true;
    if (request.RowBlobs != nullptr)
        request.RowBlobs->StartLoad(request.RecordBuffer, RowChanges());
    NavigateTableHeld(sessionID, request);
    TakeMove(cursor, request);
    return request.Result;
}

// ---- counts and record numbers

int64_t TQLMTableData::GetRecordCount(TQLMCursor& cursor) {
    TQLMLockGuard guard(lock_);
    TakeSession(cursor);
    if (TQLMRecordBitmap* bitmap = ActiveBitmap(cursor))
        return bitmap->GetRecordCount();
    return PhysicalRecordCountHeld();
}

// Moves to the recNo-th record of the set without reading it, by bitmap, index or physical order,
// in that preference; an empty set leaves the cursor alone. GetRecordCount locks lock_ again while
// this lock is held, which relies on the lock being re-entrant.
void TQLMTableData::SetRecNo(TQLMCursor& cursor, int64_t recNo) {
    std::lock_guard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    const int64_t count = GetRecordCount(cursor);
    if (count == 0)
        return;
    // Out-of-range numbers clamp: with 10 records, 0 becomes 1 and 25 becomes 10.
    recNo = std::clamp<int64_t>(recNo, 1, count);
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    if (TQLMRecordBitmap* bitmap = ActiveBitmap(cursor)) {
        cursor.CurrentRecordID = bitmap->GetRecordID(recNo);
        return;
    }
    if (cursor.IsIndexActive()) {
        TQLMRecordID id;
        indexManager_->GetIndex(cursor.IndexObjectID)
            .SetRecNo(sessionID, cursor.RecordBitmap.get(), id, recNo);
        cursor.CurrentRecordID = id;
        return;
    }
    SetPhysicalRecNo(cursor, recNo);
}

// Returns the 1-based place of the current record in the set. It returns -1 at either end, for an
// empty set, for an ID the bitmap lacks, or when an indexed record cannot be read.
int64_t TQLMTableData::GetRecNo(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    if (cursor.BeforeFirst || cursor.AfterLast || GetRecordCount(cursor) == 0)
        return -1;
    if (TQLMRecordBitmap* bitmap = ActiveBitmap(cursor)) {
        const int64_t recNo = bitmap->GetRecNo(cursor.CurrentRecordID);
        return recNo > 0 ? recNo : -1;
    }
    if (cursor.IsIndexActive()) {
        // The index needs the record's key, so the record is read into a scratch buffer and the
        // cursor's buffer is left as it is.
        TQLMMemoryBlock record(GetRecordBufferSize() + QLMRecordIDSize + QLMBookmarkFlagSize);
        if (!ReadRecord(sessionID, cursor.CurrentRecordID, record.Get()))
            return -1;
        return indexManager_->GetIndex(cursor.IndexObjectID)
            .GetRecNo(sessionID, cursor.CurrentRecordID, cursor.RecordBitmap.get(), record.Get());
    }
    return GetPhysicalRecNo(cursor);
}

// ---- Locate and key search

bool TQLMTableData::LocateFirst(TQLMCursor& cursor, TQLMScanExpression* expression) {
    if (!expression)
        throw EQLMException(11375, "Nil pointer occured");
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    const TQLMCursorPosition position = cursor.SavePositionRecord();
    TQLMRecordID found;
    if (!SearchRecords(cursor, expression, nullptr, true, true, &found, nullptr, true, false)) {
        cursor.RestorePositionRecord(position);
        return false;
    }
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    cursor.CurrentRecordID = found;
    GetRecord(cursor, nmCurrent);
    return true;
}

bool TQLMTableData::FindKey(TQLMCursor& cursor, uint8_t kind) {
    return SeekKey(cursor, kind, false) == nrFound;
}

uint8_t TQLMTableData::FindKeyRecord(TQLMCursor& cursor, uint8_t kind) {
    return SeekKey(cursor, kind, true);
}

// A cursor that skips no rows, seeking by a key comparison on its own index,
// finds the first entry of the index that satisfies it: the general search
// would choose that index, scan in its order and report that entry first.
uint8_t TQLMTableData::SeekKey(TQLMCursor& cursor, uint8_t kind, bool read) {
    TQLMLockGuard guard(lock_);
    return SeekKeyHeld(cursor, kind, read);
}

// The index's own SeekFirst is used only when the cursor is unrestricted, the kind is a key
// comparison and the cursor's index exists; otherwise the general search runs with the key as its
// extra condition. A miss, including an empty table on the index path, restores the saved position
// and answers nrEOF.
uint8_t TQLMTableData::SeekKeyHeld(TQLMCursor& cursor, uint8_t kind, bool read) {
    const int32_t sessionID = TakeSession(cursor);
    TQLMScanSearchCondition condition;
    condition.Kind = kind;
    condition.KeyBuffer = cursor.SeekKeyBuffer;
    condition.KeyFieldCount = cursor.SeekKeyFieldCount;
    condition.IndexID = cursor.IndexObjectID;
    const bool ownIndex = !cursor.IsRestricted() && kind >= TQLMScanSearchCondition::sckEqual &&
                          kind <= TQLMScanSearchCondition::sckGreaterOrEqual && indexManager_ &&
                          condition.IndexID != -1 &&
                          indexManager_->IndexDefs().FindByObjectID(condition.IndexID);
    const TQLMCursorPosition position = cursor.SavePositionRecord();
    TQLMRecordID found;
    bool hit = false;
    if (!ownIndex)
        hit = SearchRecords(cursor, nullptr, &condition, true, true, &found, nullptr, true, false);
    else if (PhysicalRecordCountHeld() > 0)
        hit = indexManager_->GetIndex(condition.IndexID).SeekFirst(sessionID, condition, found);
    if (!hit) {
        cursor.RestorePositionRecord(position);
        return nrEOF;
    }
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    cursor.CurrentRecordID = found;
    // The base read: this runs within the read of the file the seek is
    // already part of (the disk table's bracket).
    return read ? GetRecordHeld(cursor, nmCurrent) : static_cast<uint8_t>(nrFound);
}

// ---- keeping a bitmap current after a post

void TQLMTableData::RepositionAfterInsert(TQLMCursor& cursor, const TQLMCursorPosition& saved) {
    std::lock_guard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    TQLMRecordBitmap* bitmap = cursor.RecordBitmap.get();
    if (!bitmap || !bitmap->Active() || bitmap->CollectAll())
        return;
    if (!RecordPassesCursor(cursor)) {
        cursor.RestorePositionRecord(saved);
        if (!cursor.BeforeFirst && !cursor.AfterLast)
            ReadRecord(sessionID, cursor.CurrentRecordID, cursor.RecordBuffer);
        return;
    }
    InsertIntoBitmap(cursor, *bitmap);
}

// With an index active the ID is placed by key order; otherwise it is inserted with no neighbour
// given.
void TQLMTableData::InsertIntoBitmap(TQLMCursor& cursor, TQLMRecordBitmap& bitmap) {
    if (cursor.IsIndexActive())
        InsertIntoBitmapInOrder(cursor);
    else
        bitmap.InsertRecordID(cursor.CurrentRecordID, {}, true, false);
}

// The new record goes right behind the nearest record before it in the
// cursor's key order that the bitmap holds.
void TQLMTableData::InsertIntoBitmapInOrder(TQLMCursor& cursor) {
    TQLMLockGuard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    TQLMRecordBitmap& bitmap = BitmapOf(cursor);
    const TQLMRecordID id = cursor.CurrentRecordID;
    // The walk reads records into the cursor's buffer.
    const auto bytes = static_cast<size_t>(cursor.RecordBufferSize > 0 ? cursor.RecordBufferSize
                                                                       : GetRecordBufferSize());
    // The buffer is copied aside and restored after the walk or when the walk throws. The copy is
    // RecordBufferSize bytes, or the table's record size when RecordBufferSize is not positive.
    TQLMMemoryBlock saved(static_cast<int32_t>(bytes));
    std::memcpy(saved.Get(), cursor.RecordBuffer, bytes);
    TQLMNavigationRequest request;
    request.Mode = nmPrior;
    request.IndexID = cursor.IndexObjectID;
    request.RecordID = id;
    request.RecordBuffer = cursor.RecordBuffer;
    bool placed = false;
    try {
        for (;;) {
            // Each step moves prior from the record the last step found and reads it into the
            // cursor's buffer, which RecordPassesCursor then tests.
            NavigateTableHeld(sessionID, request);
            if (request.Result != nrFound)
                break;
            // A record that passes but is not yet in the bitmap is stepped over.
            if (RecordPassesCursor(cursor) && bitmap.GetRecNo(request.RecordID) > 0) {
                bitmap.InsertRecordID(id, request.RecordID, false, false);
                placed = true;
                break;
            }
        }
        // Reaching the index's start with no such neighbour inserts the ID with no neighbour and
        // with the last flag set.
        if (!placed)
            bitmap.InsertRecordID(id, {}, false, true);
    } catch (...) {
        std::memcpy(cursor.RecordBuffer, saved.Get(), bytes);
        throw;
    }
    std::memcpy(cursor.RecordBuffer, saved.Get(), bytes);
}

// Only an active bitmap without CollectAll, outside a statement changing listed rows, is kept in
// step. A record in the set and held is reinserted in order when an index is active and the key
// changed or the old buffer is null. A record in the set but not held is added. A record out of
// the set but held makes the cursor move off it; otherwise nothing changes.
void TQLMTableData::RepositionAfterUpdate(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    TQLMRecordBitmap* bitmap = cursor.RecordBitmap.get();
    if (!bitmap || !bitmap->Active() || bitmap->CollectAll() || cursor.ChangingListedRows)
        return;
    const TQLMRecordID id = cursor.CurrentRecordID;
    const bool member = bitmap->GetRecNo(id) > 0;
    if (RecordPassesCursor(cursor)) {
        if (!member) {
            InsertIntoBitmap(cursor, *bitmap);
            return;
        }
        if (cursor.IsIndexActive() &&
            (!cursor.OldRecordBuffer || CompareRecordKeys(cursor.IndexObjectID, cursor.RecordBuffer,
                                                          cursor.OldRecordBuffer, 0) != 0)) {
            bitmap->RemoveRecordID(id);
            InsertIntoBitmapInOrder(cursor);
        }
        return;
    }
    if (member)
        MoveOffRemovedRecord(cursor, *bitmap);
}

// The record left the cursor's set: the cursor moves to its neighbour (the
// next, else the prior one) and the record leaves the bitmap.
void TQLMTableData::MoveOffRemovedRecord(TQLMCursor& cursor, TQLMRecordBitmap& bitmap) {
    const TQLMRecordID id = cursor.CurrentRecordID;
    TQLMNavigationRequest request;
    request.RecordID = id;
    request.Mode = nmNext;
    bitmap.Navigate(request);
    if (request.Result != nrFound) {
        request.RecordID = id;
        request.Mode = nmPrior;
        bitmap.Navigate(request);
    }
    bitmap.RemoveRecordID(id);
    if (request.Result != nrFound) {
        cursor.SetToBegin();
        return;
    }
    cursor.CurrentRecordID = request.RecordID;
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    ReadRecord(sessionID_, request.RecordID, cursor.RecordBuffer);
}
