// TQLMDataSet: reading rows, bookmarks, record numbers and editing.

#include "dbengine/access/QLMBookmarks.h"
#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/QLMShortcuts.h"
#include "platform/data/EDatabaseError.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The message for a bookmark that is too short, and for a field buffer whose row bytes are empty.
constexpr const char* kNilPointer = "Nil pointer occured";

// Narrows a 64-bit count or record number to int and throws a math error rather than wrapping. For
// example, 3000000000 throws and -5 comes back as -5.
int CheckedInt(int64_t value) {
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        throw EQLMMathError("Range check error");
    return static_cast<int>(value);
}

} // namespace

// ---- record IDs in buffers

TQLMRecordID TQLMDataSet::BufferRecordID(const TRecordBuffer& buffer) const {
    // With no cursor, or with a row too short to hold the ID at the cursor's offset, the result is
    // a default-constructed ID and nothing past the bytes is read.
    TQLMRecordID id;
    if (cursor_ != nullptr &&
        buffer.Native.size() >= static_cast<size_t>(cursor_->RecordIDOffset) + sizeof id)
        std::memcpy(&id, buffer.Native.data() + cursor_->RecordIDOffset, sizeof id);
    return id;
}

// Needs a cursor and a native row that reaches past the offset, the ID and its flag byte. The
// bookmark becomes a copy of those row bytes, so it always matches the row's ID and flag.
void TQLMDataSet::SetBufferRecordID(TRecordBuffer& buffer, const TQLMRecordID& id,
                                    uint8_t flag) const {
    const auto offset = static_cast<size_t>(cursor_->RecordIDOffset);
    std::memcpy(buffer.Native.data() + offset, &id, sizeof id);
    buffer.Native[offset + QLMRecordIDSize] = static_cast<char>(flag);
    // Sized, then copied: a bookmark of the same size keeps its storage, and
    // a copy of a known size needs no call.
    constexpr size_t kBookmarkSize = QLMRecordIDSize + QLMBookmarkFlagSize;
    if (buffer.Bookmark.size() != kBookmarkSize)
        buffer.Bookmark.resize(kBookmarkSize);
    std::memcpy(buffer.Bookmark.data(), buffer.Native.data() + offset, kBookmarkSize);
}

// Only the position moves. Both end markers are cleared, so the cursor stands on the record itself
// and not at either end.
void TQLMDataSet::PlaceCursorOn(const TQLMRecordID& id) {
    cursor_->CurrentRecordID = id;
    cursor_->BeforeFirst = false;
    cursor_->AfterLast = false;
}

// The row the cursor just read into buffer.Native becomes the buffer's.
void TQLMDataSet::TakeCursorRow(TRecordBuffer& buffer) {
    // Stamped as current because the row came from the cursor, unlike the inserted flag that
    // InternalInitRecord sets on a new row.
    SetBufferRecordID(buffer, cursor_->CurrentRecordID, bfCurrent);
    FillValues(buffer);
}

// ---- reading

TGetResult TQLMDataSet::ReadCursorRecord(TRecordBuffer& buffer, TQLMGetRecordMode mode,
                                         bool check) {
    // The cursor reads straight into the buffer's bytes, which start out
    // zeroed as the cursor's own row would.
    if (buffer.Native.size() == cursorRow_.size())
        std::memset(buffer.Native.data(), 0, buffer.Native.size());
    else
        buffer.Native.assign(cursorRow_.size(), '\0');
    const TCursorParking parking{*this};
    // An empty row gives the cursor a null buffer, not the pointer of an empty string.
    cursor_->RecordBuffer = buffer.Native.empty() ? nullptr : buffer.Native.data();
    const TQLMGetRecordResult result = cursor_->GetRecord(mode);
    // Any read ends GetRecord's shortcut, so a posted row is handed over at most once and only to
    // a current read that comes straight after it.
    posted_ = false;
    switch (result) {
    case grrOK:
        TakeCursorRow(buffer);
        return grOK;
    case grrBOF:
        return grBOF;
    case grrEOF:
        return grEOF;
    default:
        // With check false a failed read returns grError instead of throwing. GetRecord passes
        // false for the current row, and InternalDelete passes it for its look-ahead.
        if (check)
            throw EQLMException(10026, "Cannot retreive record");
        return grError;
    }
}

TGetResult TQLMDataSet::GetRecord(TRecordBuffer& buffer, TGetMode mode) {
    CheckCursor(10041);
    if (posted_ && mode == gmCurrent) {
        // The row just posted, with its new record ID, without reading again.
        buffer.Native.swap(postedRow_);
        posted_ = false;
        TakeCursorRow(buffer);
        return grOK;
    }
    // Any mode other than next or prior, gmCurrent included, reads the current row.
    const TQLMGetRecordMode cursorMode =
        mode == gmNext ? grmNext : (mode == gmPrior ? grmPrior : grmCurrent);
    // A failed read of the current row is how a row that has gone shows;
    // a failed move is an error.
    return ReadCursorRecord(buffer, cursorMode, mode != gmCurrent);
}

void TQLMDataSet::InternalFirst() {
    // CheckCursor returns the cursor itself, so the move happens in the same statement.
    CheckCursor(10044).SetToBegin();
}

void TQLMDataSet::InternalLast() {
    CheckCursor(10045).SetToEnd();
}

int TQLMDataSet::InternalGetRecordCount() {
    // A closed dataset counts zero rows without touching the cursor. An open one throws when the
    // cursor's count is outside the int range.
    if (!Active())
        return 0;
    return CheckedInt(CheckCursor(10056).GetRecordCount());
}

int TQLMDataSet::InternalGetRecNo() {
    // The cursor's record number is narrowed the same way as the count.
    return CheckedInt(CheckCursor(10043).GetRecNo());
}

void TQLMDataSet::InternalSetRecNo(int recNo) {
    CheckCursor(10042).SetRecNo(recNo);
}

// ---- bookmarks

void TQLMDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
    // A bookmark shorter than a record ID is refused before the cursor is even checked.
    if (bookmark.size() < sizeof(TQLMRecordID))
        throw EQLMException(10037, kNilPointer);
    CheckCursor(10038);
    // Only the position changes here; no row is read.
    PlaceCursorOn(RecordIDOfBookmark(bookmark));
}

bool TQLMDataSet::InternalBookmarkValid(const TBookmark& bookmark) {
    TQLMCursor& cursor = CheckCursor(10064);
    // A short bookmark is only reported as invalid here, while going to it throws.
    if (bookmark.size() < sizeof(TQLMRecordID))
        return false;
    // The check moves the cursor, so the position is saved first and restored on both the normal
    // and the throwing path. The dataset ends where it stood.
    const TQLMCursorPosition saved = cursor.SavePositionRecord();
    PlaceCursorOn(RecordIDOfBookmark(bookmark));
    bool exists = false;
    try {
        exists = cursor.CurrentRecordExists();
    } catch (...) {
        cursor.RestorePositionRecord(saved);
        throw;
    }
    cursor.RestorePositionRecord(saved);
    return exists;
}

// ---- editing

void TQLMDataSet::InternalInitRecord(TRecordBuffer& buffer) {
    TQLMCursor& cursor = CheckCursor(10054);
    const TCursorParking parking{*this};
    // With lazy defaults on, only the bookmark is cleared. Otherwise the buffer is reset to the
    // field count, and LoadValues later reads every value at once.
    const bool lazy = QLMShortcuts::On(QLMShortcuts::TShortcut::LazyDefaults);
    // Filling the values below sets every slot of a buffer of the row's shape.
    if (lazy)
        buffer.Bookmark.clear();
    else
        buffer.Reset(FieldCount());
    // A fresh row of the cursor's full buffer size, zeroed and then initialised by the cursor.
    buffer.Native.assign(static_cast<size_t>(cursor.RecordBufferSize), '\0');
    cursor.InitRecordBuffer(buffer.Native.data(), true);
    // A default ID flagged as inserted marks the row as not stored yet.
    SetBufferRecordID(buffer, TQLMRecordID(), bfInserted);
    // A new row has no stored BLOB yet, and its defaults are the values a
    // field shows and the post compares against: read from the row's bytes
    // when a field asks, and left there by the post unless a field changes.
    if (lazy) {
        FillValues(buffer);
        // Only the BLOB markers are cleared. The other deferred slots still read their values from
        // the row's bytes when asked.
        for (int i = 0; i < FieldCount(); ++i)
            if (buffer.Deferred[i] == TRecordBuffer::kDeferredBlob)
                buffer.Deferred[i] = 0;
    } else {
        LoadValues(buffer);
        for (int i = 0; i < FieldCount(); ++i)
            buffer.Deferred[i] = 0;
    }
    // A read-only dataset still gets an initialised row but never starts an insert on the cursor.
    // So editing_ stays false and a cancel leaves the cursor alone.
    if (!readOnly_) {
        cursor.RecordBuffer = buffer.Native.data();
        cursor.BeginInsert();
        editing_ = true;
    }
}

// The cursor reports failure through LastErrorCode, not by throwing. Code -9 has its own message;
// any other nonzero code uses the cursor's message, or a general one when that is empty.
void TQLMDataSet::BeginCursorEdit(TQLMCursor& cursor, char* native) {
    cursor.RecordBuffer = native;
    cursor.BeginEdit();
    if (cursor.LastErrorCode == -9)
        DatabaseError("Cannot update record in temporary mode", this);
    if (cursor.LastErrorCode != 0)
        WriteError(cursor.LastErrorMessage.empty() ? "Error updating record"
                                                   : cursor.LastErrorMessage);
}

void TQLMDataSet::InternalEdit() {
    // A read-only dataset enters edit with no cursor work, and the post refuses it later with
    // 10032.
    if (readOnly_)
        return;
    TQLMCursor& cursor = CheckCursor(10065);
    const TCursorParking parking{*this};
    TRecordBuffer& row = FieldBuffer();
    if (row.Native.empty())
        throw EQLMException(10067, kNilPointer);
    BeginCursorEdit(cursor, row.Native.data());
    editing_ = true;
    // The bytes of the row before the edit, handed to the cursor as the old record at the post.
    // substr stops at the row's end if the row is shorter than RecordSize.
    oldRecord_ = row.Native.substr(0, static_cast<size_t>(cursor.RecordSize));
    // The old values are read only when an update handler will receive them.
    if (HasUpdateHandlers())
        ReadEventValues(oldValues_, row);
}

void TQLMDataSet::InternalCancel() {
    // Only an edit read old values, so only an edit clears them here.
    if (State() == dsEdit)
        ClearEventValues(oldValues_);
    TQLMCursor& cursor = CheckCursor(10066);
    // The old copy is dropped even when no edit was begun on the cursor, as happens for a
    // read-only dataset.
    oldRecord_.clear();
    if (!editing_)
        return;
    editing_ = false;
    const TCursorParking parking{*this};
    TRecordBuffer& row = FieldBuffer();
    cursor.RecordBuffer = row.Native.empty() ? nullptr : row.Native.data();
    // The cursor is told whether the row being cancelled was an insert or an edit.
    cursor.CancelRecord(State() == dsInsert);
}

void TQLMDataSet::PostError(int32_t code, bool inserting) {
    std::string message = cursor_->LastErrorMessage;
    // Without a cursor message, code -1 or an insert reads as adding and anything else as
    // updating. So code -1 during an update still says adding.
    if (message.empty())
        message = code == -1 || inserting ? "Error adding record" : "Error updating record";
    WriteError(message);
}

void TQLMDataSet::WriteError(const std::string& message) {
    // If the cursor recorded a storage failure, it becomes the nested cause of the database error.
    // Without one, DatabaseError raises the plain message.
    const std::exception_ptr storage = cursor_ != nullptr ? cursor_->LastStorageFailure : nullptr;
    if (!storage)
        DatabaseError(message, this);
    try {
        std::rethrow_exception(storage);
    } catch (...) {
        // throw_with_nested throws an error that also carries the caught storage failure, and a
        // handler can recover it with std::rethrow_if_nested.
        std::throw_with_nested(EDatabaseError(DatabaseErrorText(message, this)));
    }
}

void TQLMDataSet::RememberPostedRow(const TRecordBuffer& buffer) {
    // A copy, so later changes to the buffer do not alter what the next current read hands back.
    postedRow_ = buffer.Native;
    posted_ = true;
}

bool TQLMDataSet::SeekCursorKey(int32_t kind) {
    TQLMCursor& cursor = CheckCursor(10286);
    // Cleared first, so a failed seek never leaves an older posted row for the next read.
    posted_ = false;
    // Read as ReadCursorRecord reads: into zeroed bytes of the row's size.
    std::string row(cursorRow_.size(), '\0');
    const TCursorParking parking{*this};
    cursor.RecordBuffer = row.empty() ? nullptr : row.data();
    const TQLMGetRecordResult result = cursor.SeekKeyRecord(kind);
    // EOF is the only false result. Any other failure still returns true.
    if (result == grrEOF)
        return false;
    // A row that did not read is read again, and fails, where it is asked for.
    if (result == grrOK) {
        // A found row is kept as if just posted, so the next current read takes these bytes
        // without reading again.
        postedRow_ = std::move(row);
        posted_ = true;
    }
    return true;
}

void TQLMDataSet::InternalPost(TRecordBuffer& buffer, bool inserting) {
    // The checks run in this order, so a closed dataset reports 10029 before its state or
    // read-only mode is looked at.
    if (!Active())
        throw EQLMException(10029, "Dataset is not opened");
    if (State() != dsInsert && State() != dsEdit)
        throw EQLMException(10030, "Dataset is not in insert or edit mode");
    if (readOnly_)
        throw EQLMException(10032, "Dataset is in read only mode");
    TQLMCursor& cursor = CheckCursor(10048);
    const TCursorParking parking{*this};
    // Field values reach the row's bytes before any handler reads them, so the event values match
    // what will be written.
    StoreValues(buffer);
    // An insert reads new values only for its own handlers. An update reads them for any update
    // handler, which also gets the old values read at the edit.
    const bool events = inserting ? HasBeforeInsertRecordHandler() || HasAfterInsertRecordHandler()
                                  : HasUpdateHandlers();
    try {
        if (events)
            ReadEventValues(newValues_, buffer);
        bool abort = false;
        if (inserting && HasBeforeInsertRecordHandler()) {
            database_->BeforeInsertRecord(EventSender, EventTableName(), newValues_, abort);
            if (abort)
                DatabaseError("Insert record is blocked by database event", this);
        } else if (!inserting && HasBeforeUpdateRecordHandler()) {
            database_->BeforeUpdateRecord(EventSender, EventTableName(), oldValues_, newValues_,
                                          abort);
            if (abort)
                DatabaseError("Update record is blocked by database event", this);
        }
        cursor.RecordBuffer = buffer.Native.data();
        // An edit passes its pre-edit copy as the old record. An insert, or an edit whose copy is
        // empty, passes none.
        cursor.OldRecordBuffer = inserting || oldRecord_.empty() ? nullptr : oldRecord_.data();
        // An update is placed on the row's own ID before its BLOBs are written.
        if (!inserting)
            PlaceCursorOn(BufferRecordID(buffer));
        WriteBlobs(buffer, inserting);
        // Set again after WriteBlobs, so the post writes from this buffer.
        cursor.RecordBuffer = buffer.Native.data();
        cursor.PostRecord(inserting);
        cursor.OldRecordBuffer = nullptr;
        // PostError always throws, so a failed post skips the lines below and leaves editing_ and
        // the old copy in place.
        if (cursor.LastErrorCode != 0)
            PostError(cursor.LastErrorCode, inserting);
        editing_ = false;
        oldRecord_.clear();
        // The cursor is placed on the ID the buffer holds after the post. Remembering the row lets
        // the next current read skip the cursor.
        PlaceCursorOn(BufferRecordID(buffer));
        RememberPostedRow(buffer);
        if (events) {
            // Read again: the table may have filled autoincrement values.
            ReadEventValues(newValues_, buffer);
            if (inserting && HasAfterInsertRecordHandler())
                database_->AfterInsertRecord(EventSender, EventTableName(), newValues_);
            else if (!inserting && HasAfterUpdateRecordHandler())
                database_->AfterUpdateRecord(EventSender, EventTableName(), oldValues_, newValues_);
        }
    } catch (...) {
        // On any failure the old-record pointer and the new values are cleared. The old values
        // stay for another post of the same edit.
        cursor.OldRecordBuffer = nullptr;
        ClearEventValues(newValues_);
        throw;
    }
    ClearEventValues(newValues_);
    ClearEventValues(oldValues_);
}

void TQLMDataSet::InternalDelete() {
    if (!Active())
        throw EQLMException(10068, "Dataset is not opened");
    if (readOnly_)
        throw EQLMException(10069, "Dataset is in read only mode");
    TQLMCursor& cursor = CheckCursor(10070);
    const TCursorParking parking{*this};
    TRecordBuffer& row = FieldBuffer();
    if (row.Native.empty())
        throw EQLMException(10071, kNilPointer);
    // Old values are read only when a delete handler exists.
    const bool events = HasBeforeDeleteRecordHandler() || HasAfterDeleteRecordHandler();
    try {
        if (events)
            ReadEventValues(oldValues_, row);
        if (HasBeforeDeleteRecordHandler()) {
            bool abort = false;
            database_->BeforeDeleteRecord(EventSender, EventTableName(), oldValues_, abort);
            if (abort)
                DatabaseError("Delete record is blocked by database event", this);
        }
        // Find the row that follows, where the cursor stands afterwards.
        const TQLMRecordID id = BufferRecordID(row);
        PlaceCursorOn(id);
        TRecordBuffer following;
        // The look-ahead reads into a scratch buffer without throwing. A failure or EOF counts as
        // no following row, and the cursor then goes to the end.
        const bool hasFollowing = ReadCursorRecord(following, grmNext, false) == grOK;
        // Taken before moving back, because the read leaves the cursor on the following row.
        const TQLMRecordID followingID = cursor.CurrentRecordID;
        PlaceCursorOn(id);
        cursor.RecordBuffer = row.Native.data();
        // Set only around DeleteRecord and cleared on the throwing path too, so it never stays set
        // for a later call.
        cursor.PlacedByCallerAfterDelete = true;
        try {
            cursor.DeleteRecord();
        } catch (...) {
            cursor.PlacedByCallerAfterDelete = false;
            throw;
        }
        cursor.PlacedByCallerAfterDelete = false;
        if (cursor.LastErrorCode == -10)
            DatabaseError("Cannot delete record in temporary mode", this);
        // Code -3, or an empty message, gives the general delete message. Code -10 above has its
        // own.
        if (cursor.LastErrorCode != 0)
            WriteError(cursor.LastErrorCode == -3 || cursor.LastErrorMessage.empty()
                           ? "Error deleting record"
                           : cursor.LastErrorMessage);
        // The position found before the delete is restored, or the cursor goes to the end when
        // there was no following row.
        if (hasFollowing)
            PlaceCursorOn(followingID);
        else
            cursor.SetToEnd();
        if (HasAfterDeleteRecordHandler())
            database_->AfterDeleteRecord(EventSender, EventTableName(), oldValues_);
    } catch (...) {
        ClearEventValues(oldValues_);
        throw;
    }
    ClearEventValues(oldValues_);
}

void TQLMDataSet::InternalRefresh() {
    // The posted row is dropped so that the next current read goes to the cursor. A filtered
    // dataset then reapplies its filter.
    posted_ = false;
    TQLMCursor& cursor = CheckCursor(10041);
    cursor.ResetRecordBitmap();
    if (Filtered())
        ApplyCursorFilter();
}
