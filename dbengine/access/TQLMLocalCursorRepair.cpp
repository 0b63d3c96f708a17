// Repair of a disk table: every readable row is copied into a new table,
// which then takes the old one's place. Rows are read forward until a read
// fails, then backward from the end to the failed row, so that one damaged
// page loses only its own rows. A row whose BLOB value or string cannot be
// read is left out whole, and named in the log, like a row that cannot be
// read: kept with null in the value's place it would pass for whole. A
// failure of the storage is no damage: it ends the repair of the table.
#include "dbengine/access/TQLMCopyTransaction.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMRepairOutcome.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMTableData.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char* const kCrLf = "\r\n";
const char* const kCannotGetRecord = "Error during table repairing. Cannot get record, PageNo = "
                                     "%d, PageItemNo = %d, talbeName = %s";

bool IsAutoincType(int advancedType) {
    return advancedType >= aftAutoInc && advancedType <= aftAutoIncCardinal;
}

// The last autoincrement value of each non-cycling autoincrement column
// among the rows copied: the largest, or the smallest for a column that
// counts down.
class TAutoincTracker {
public:
    explicit TAutoincTracker(const TQLMFieldDefs& fields) {
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
            const TQLMFieldDef& field = *fields.GetFieldDef(i);
            if (IsAutoincType(field.AdvancedType) && !field.AutoincCycled)
                columns_.push_back({i, field.AutoincIncrement < 0, 0});
        }
    }

    void Track(TQLMCursor& copy) {
        for (TColumn& column : columns_) {
            TQLMVariant value;
            copy.GetFieldValue(value, column.fieldNo, true, false);
            if (value.IsNull())
                continue;
            const int64_t number = value.GetAsLargeInt();
            if (!tracked_ || (column.descending ? number < column.last : number > column.last))
                column.last = number;
        }
        tracked_ = true;
    }

    void Apply(TQLMCursor& target) const {
        if (!tracked_)
            return;
        for (const TColumn& column : columns_)
            target.SetLastAutoinc(column.fieldNo, column.last);
    }

private:
    struct TColumn {
        int32_t fieldNo;
        bool descending;
        int64_t last;
    };
    std::vector<TColumn> columns_;
    bool tracked_ = false;
};

// The cursor reads with its own scratch buffer and in repair mode for the
// copy; both are put back afterwards.
class TRepairReadScope {
public:
    TRepairReadScope(TQLMCursor& source, TQLMCursor& target)
        : source_(source), target_(target), sourceBuffer_(source.RecordBuffer),
          targetBuffer_(target.RecordBuffer), targetOld_(target.OldRecordBuffer),
          sourceRecord_(source.RecordBufferSize, true),
          targetRecord_(target.RecordBufferSize, true) {
        source_.RepairMode = true;
        source_.UnreadableValues = &unreadable_;
        source_.RecordBuffer = sourceRecord_.Get();
        target_.RecordBuffer = targetRecord_.Get();
        target_.OldRecordBuffer = nullptr;
    }
    ~TRepairReadScope() {
        source_.RepairMode = false;
        source_.UnreadableValues = nullptr;
        source_.RecordBuffer = sourceBuffer_;
        target_.RecordBuffer = targetBuffer_;
        target_.OldRecordBuffer = targetOld_;
    }
    TRepairReadScope(const TRepairReadScope&) = delete;
    TRepairReadScope& operator=(const TRepairReadScope&) = delete;

private:
    TQLMCursor& source_;
    TQLMCursor& target_;
    void* sourceBuffer_;
    void* targetBuffer_;
    void* targetOld_;
    TQLMMemoryBlock sourceRecord_;
    TQLMMemoryBlock targetRecord_;
    std::vector<TQLMUnreadableValue> unreadable_; // of the row read last
};

// Copies a BLOB value of the row read; why the old value cannot be read, or
// "" when it was copied. A failure of the storage, of either table, and a
// new value that cannot be written raise.
std::string CopyBlobValue(const std::function<std::unique_ptr<TQLMLocalBLOBStream>()>& openSource,
                          TQLMStream& target) {
    constexpr int32_t kChunk = 65536;
    std::vector<uint8_t> chunk(kChunk);
    std::unique_ptr<TQLMLocalBLOBStream> source;
    for (;;) {
        int32_t read = 0;
        try {
            if (!source) {
                source = openSource();
                source->SetPosition(0);
            }
            read = source->Read(chunk.data(), kChunk);
        } catch (const Exception& e) {
            if (IsStorageFailure(e))
                throw;
            return e.Message();
        }
        if (read <= 0)
            return std::string();
        if (target.Write(chunk.data(), read) != read)
            throw EQLMException(11661, "Error - cannot write BLOB value while repairing table");
    }
}

// The table's constraints without its foreign keys and their actions (the
// keys of other tables on it, which come back with those keys) in `own`;
// its foreign keys in `foreignKeys`.
void SplitForeignKeys(const TQLMConstraintDefs& all, TQLMConstraintDefs& own,
                      TQLMConstraintDefs& foreignKeys) {
    own.Assign(all);
    foreignKeys.Assign(all);
    for (int32_t i = all.GetCount() - 1; i >= 0; --i) {
        const int type = all.GetConstraintDef(i)->ConstraintType();
        if (type == ctForeignKey || type == ctForeignKeyAction)
            own.Delete(i);
        if (type != ctForeignKey)
            foreignKeys.Delete(i);
    }
}

} // namespace

bool TQLMLocalCursor::RepairTable(std::string& log, TQLMBaseSession* session) {
    TQLMTableRepairOutcome outcome;
    return RepairTable(log, session, outcome);
}

bool TQLMLocalCursor::RepairTable(std::string& log, TQLMBaseSession* session,
                                  TQLMTableRepairOutcome& outcome) {
    if (!IsDiskCursor())
        return true;
    std::unique_ptr<TQLMLocalCursor> target = CopyReadableRows(log, session, "", nullptr, outcome);
    if (!target)
        return false;
    CloseTable();
    target->CloseTable();
    DeleteTable(false);
    target->RenameTable(TableName);
    return true;
}

std::unique_ptr<TQLMLocalCursor>
TQLMLocalCursor::CopyReadableRows(std::string& log, TQLMBaseSession* session,
                                  std::string targetName, TQLMConstraintDefs* foreignKeys,
                                  TQLMTableRepairOutcome& outcome) {
    outcome = TQLMTableRepairOutcome();
    outcome.TableName = TableName;
    if (!Exclusive)
        throw EQLMException::CreateFmt(11165, "Error - table '%s' is not opened in exclusive mode",
                                       {TableName});
    try {
        OpenTable(nullptr, nullptr, nullptr);
        LoadFieldDefs();
    } catch (const Exception& e) {
        log += "Error - repair table failed. Cannot open table: " + TableName + kCrLf +
               e.Message() + kCrLf;
        return nullptr;
    }
    TQLMBaseSession* targetSession = session != nullptr ? session : Session;
    auto target = std::make_unique<TQLMLocalCursor>();
    target->Session = targetSession;
    target->Exclusive = true;
    while (targetName.empty() || targetSession->TableExists(targetName))
        targetName = MakeRandomName(TableName + "_REPAIRED_");
    target->TableName = targetName;
    TQLMConstraintDefs constraints;
    if (foreignKeys != nullptr)
        SplitForeignKeys(*ConstraintDefs, constraints, *foreignKeys);
    else
        constraints.Assign(*ConstraintDefs);
    try {
        target->CreateTable(*FieldDefs, *IndexDefs, constraints);
        target->OpenTable(nullptr, nullptr, nullptr);
        target->LoadFieldDefs();
    } catch (const Exception& e) {
        log += "Error - repair table failed. Cannot create new table: " + target->TableName + kCrLf;
        // A storage that cannot take the new table cannot take the rows
        // either: the caller must not take the table for unreadable.
        if (IsStorageFailure(e))
            throw;
        return nullptr;
    }
    try {
        // Into another database (a repair's new file) the rows go in one
        // commit; it ends before the new table takes the old one's name.
        TQLMCopyTransaction batch(targetSession != Session ? targetSession : nullptr);
        CopyRowsForRepair(*target, log, outcome);
        batch.Commit();
        outcome.RowCount = GetRecordCount();
        if (outcome.RowsKept < outcome.RowCount)
            log += Format("Error during table repairing. %d of %d records kept, the others cannot "
                          "be read, table: %s",
                          outcome.RowsKept, outcome.RowCount, TableName) +
                   kCrLf;
    } catch (...) {
        // The old table stays: the copy is not known to hold what it holds.
        const std::exception_ptr failure = std::current_exception();
        try {
            CloseTable();
            target->CloseTable();
            target->DeleteTable(false);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    outcome.Kept = true;
    return target;
}

// A row that cannot be read ends a pass; a failure of the new table's
// storage (a full disk, say) ends the copy, since every later row would
// meet it too: it travels on, and RepairTable keeps the old table. The rows
// copied, and where those left out were, go to `outcome`: each row read but
// left out by its place, and the rows between the last read forward and the
// last read back from the end as a run not read.
void TQLMLocalCursor::CopyRowsForRepair(TQLMLocalCursor& target, std::string& log,
                                        TQLMTableRepairOutcome& outcome) {
    TRepairReadScope scope(*this, target);
    TAutoincTracker autoinc(*FieldDefs);
    int64_t copied = 0;
    std::optional<TQLMRecordID> lastForward;
    std::optional<TQLMRecordID> lastBackward;
    // The next row of a pass, or false at its end; a row that cannot be read
    // raises.
    auto read = [&](TQLMGetRecordMode mode, int32_t nativeError) {
        const TQLMGetRecordResult result = GetRecord(mode);
        if (result == grrError)
            throw EQLMException::CreateFmt(
                nativeError, kCannotGetRecord,
                {CurrentRecordID.PageNo, CurrentRecordID.PageItemNo, TableName});
        return result == grrOK;
    };
    auto copy = [&] {
        if (CopyRowForRepair(target, log)) {
            autoinc.Track(target);
            ++copied;
        } else {
            outcome.RowsLeftOut.push_back(CurrentRecordID);
        }
    };

    bool forwardFailed = false;
    bool failedBeforeFirst = false;
    TQLMRecordID failedID;
    SetToBegin();
    for (;;) {
        try {
            if (!read(grmNext, 11167))
                break;
        } catch (const Exception& e) {
            if (IsStorageFailure(e))
                throw;
            forwardFailed = true;
            failedBeforeFirst = BeforeFirst;
            failedID = CurrentRecordID;
            log +=
                "Error during table repairing. Cannot get records from first, table: " + TableName +
                kCrLf + e.Message() + kCrLf;
            break;
        }
        lastForward = CurrentRecordID;
        copy();
    }

    if (forwardFailed) {
        SetToEnd();
        for (;;) {
            try {
                if (!read(grmPrior, 11168))
                    break;
            } catch (const Exception& e) {
                if (IsStorageFailure(e))
                    throw;
                log += "Error during table repairing. Cannot get records from last, table: " +
                       TableName + kCrLf + e.Message() + kCrLf;
                break;
            }
            if (!failedBeforeFirst && CurrentRecordID == failedID)
                break;
            lastBackward = CurrentRecordID;
            copy();
        }
        outcome.RowsNotRead = TQLMRowsNotRead{lastForward, lastBackward};
    }
    autoinc.Apply(target);
    outcome.RowsKept = copied;
}

// Copies the row read into the target's buffer and posts it there, with
// every BLOB value copied into a value of the new table (the read row's
// references point into the old table's storage). True when the new table
// took the row; a row it refuses, and one with a value that cannot be read,
// is left out.
bool TQLMLocalCursor::CopyRowForRepair(TQLMLocalCursor& target, std::string& log) {
    if (UnreadableValues != nullptr && !UnreadableValues->empty()) {
        const TQLMUnreadableValue& value = UnreadableValues->front();
        LogLeftOut(log, value.FieldNo, value.Reason);
        return false;
    }
    try {
        std::memcpy(target.RecordBuffer, RecordBuffer,
                    static_cast<size_t>(std::min(RecordSize, target.RecordSize)));
        target.BeginInsert();
        if (FieldDefs->HasBLOBOrStringFields) {
            for (int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
                if (!IsBLOBBaseFieldType(FieldDefs->GetFieldDef(i)->DataType))
                    continue;
                auto* copy = static_cast<TQLMLocalBLOBStream*>(target.OpenBlob(true, i, bomWrite));
                const std::string unreadable = CopyBlobValue(
                    [&] { return OpenedTable().OpenBLOBStream(*this, bomRead, i); }, *copy);
                // A row is kept whole or not at all: one kept with an empty
                // value would pass for whole.
                if (!unreadable.empty()) {
                    LeaveOut(target);
                    LogLeftOut(log, i, unreadable);
                    return false;
                }
                copy->Modified = true;
                target.CloseBlob(i);
            }
            CloseBlobs(false);
        }
        target.PostRecord(true);
        if (target.LastErrorCode == erOK)
            return true;
        if (target.LastStorageFailure)
            std::rethrow_exception(target.LastStorageFailure);
        // A row the new table refuses is lost from the copy: say so.
        log += "Error during table repairing. Cannot insert recird, table:" + TableName + kCrLf +
               target.LastErrorMessage + kCrLf;
        target.CancelRecord(true); // frees the values the buffer still owns
        return false;
    } catch (const Exception& e) {
        LeaveOut(target);
        if (IsStorageFailure(e))
            throw;
        log += "Error during table repairing. Cannot insert recird, table:" + TableName + kCrLf +
               e.Message() + kCrLf;
        return false;
    }
}

// Names the row read, left out of the copy since its value of the field
// cannot be read.
void TQLMLocalCursor::LogLeftOut(std::string& log, int32_t fieldNo,
                                 const std::string& reason) const {
    log += Format("Error during table repairing. Record left out, its field '%s' cannot be read, "
                  "PageNo = %d, PageItemNo = %d, table: %s",
                  FieldDefs->GetFieldDef(fieldNo)->Name, int32_t{CurrentRecordID.PageNo},
                  int32_t{CurrentRecordID.PageItemNo}, TableName) +
           kCrLf + reason + kCrLf;
}

// Drops the row begun in the new table, with the values it owns.
void TQLMLocalCursor::LeaveOut(TQLMLocalCursor& target) noexcept {
    try {
        CloseBlobs(false);
        target.CloseBlobs(false);
        target.CancelRecord(true);
    } catch (...) {
    }
}
