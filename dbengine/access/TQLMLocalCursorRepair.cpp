// Repair of a disk table: every readable row is copied into a new table,
// which then takes the old one's place. Rows are read forward until a read
// fails, then backward from the end to the failed row, so that one damaged
// page loses only its own rows.
#include "dbengine/access/TQLMCopyTransaction.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMTableData.h"

#include <algorithm>
#include <cstring>
#include <exception>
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
        source_.RecordBuffer = sourceRecord_.Get();
        target_.RecordBuffer = targetRecord_.Get();
        target_.OldRecordBuffer = nullptr;
    }
    ~TRepairReadScope() {
        source_.RepairMode = false;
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
};

void CopyStream(TQLMStream& source, TQLMStream& target) {
    constexpr int32_t kChunk = 65536;
    std::vector<uint8_t> chunk(kChunk);
    source.SetPosition(0);
    for (;;) {
        const int32_t read = source.Read(chunk.data(), kChunk);
        if (read <= 0)
            return;
        if (target.Write(chunk.data(), read) != read)
            throw EQLMException(11661, "Error - cannot write BLOB value while repairing table");
    }
}

} // namespace

bool TQLMLocalCursor::RepairTable(std::string& log, TQLMBaseSession* session) {
    if (!IsDiskCursor())
        return true;
    if (!Exclusive)
        throw EQLMException::CreateFmt(11165, "Error - table '%s' is not opened in exclusive mode",
                                       {TableName});
    try {
        OpenTable(nullptr, nullptr, nullptr);
        LoadFieldDefs();
    } catch (const Exception& e) {
        log += "Error - repair table failed. Cannot open table: " + TableName + kCrLf +
               e.Message() + kCrLf;
        return false;
    }
    TQLMBaseSession* targetSession = session != nullptr ? session : Session;
    auto target = std::make_unique<TQLMLocalCursor>();
    target->Session = targetSession;
    target->Exclusive = true;
    do
        target->TableName = MakeRandomName(TableName + "_REPAIRED_");
    while (targetSession->TableExists(target->TableName));
    try {
        target->CreateTable(*FieldDefs, *IndexDefs, *ConstraintDefs);
        target->OpenTable(nullptr, nullptr, nullptr);
        target->LoadFieldDefs();
    } catch (const Exception& e) {
        log += "Error - repair table failed. Cannot create new table: " + target->TableName + kCrLf;
        // A storage that cannot take the new table cannot take the rows
        // either: the caller must not take the table for unreadable.
        if (IsStorageFailure(e))
            throw;
        return false;
    }
    try {
        // Into another database (a repair's new file) the rows go in one
        // commit; it ends before the new table takes the old one's name.
        TQLMCopyTransaction batch(targetSession != Session ? targetSession : nullptr);
        CopyRowsForRepair(*target, log);
        batch.Commit();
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
    CloseTable();
    target->CloseTable();
    DeleteTable(false);
    target->RenameTable(TableName);
    return true;
}

// A row that cannot be read ends a pass; a failure of the new table's
// storage (a full disk, say) ends the copy, since every later row would
// meet it too: it travels on, and RepairTable keeps the old table.
void TQLMLocalCursor::CopyRowsForRepair(TQLMLocalCursor& target, std::string& log) {
    TRepairReadScope scope(*this, target);
    TAutoincTracker autoinc(*FieldDefs);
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

    bool forwardFailed = false;
    bool failedBeforeFirst = false;
    TQLMRecordID failedID;
    SetToBegin();
    for (;;) {
        try {
            if (!read(grmNext, 11167))
                break;
        } catch (const Exception& e) {
            forwardFailed = true;
            failedBeforeFirst = BeforeFirst;
            failedID = CurrentRecordID;
            log +=
                "Error during table repairing. Cannot get records from first, table: " + TableName +
                kCrLf + e.Message() + kCrLf;
            break;
        }
        if (CopyRowForRepair(target, log))
            autoinc.Track(target);
    }

    if (forwardFailed) {
        SetToEnd();
        for (;;) {
            try {
                if (!read(grmPrior, 11168))
                    break;
            } catch (const Exception& e) {
                log += "Error during table repairing. Cannot get records from last, table: " +
                       TableName + kCrLf + e.Message() + kCrLf;
                break;
            }
            if (!failedBeforeFirst && CurrentRecordID == failedID)
                break;
            CopyRowForRepair(target, log);
        }
    }
    autoinc.Apply(target);
}

// Copies the row read into the target's buffer and posts it there, with
// every BLOB value copied into a value of the new table (the read row's
// references point into the old table's storage). True when the new table
// took the row; a row it refuses is left out.
bool TQLMLocalCursor::CopyRowForRepair(TQLMLocalCursor& target, std::string& log) {
    try {
        std::memcpy(target.RecordBuffer, RecordBuffer,
                    static_cast<size_t>(std::min(RecordSize, target.RecordSize)));
        target.BeginInsert();
        if (FieldDefs->HasBLOBOrStringFields) {
            for (int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
                if (!IsBLOBBaseFieldType(FieldDefs->GetFieldDef(i)->DataType))
                    continue;
                auto* copy = static_cast<TQLMLocalBLOBStream*>(target.OpenBlob(true, i, bomWrite));
                try {
                    std::unique_ptr<TQLMLocalBLOBStream> source =
                        OpenedTable().OpenBLOBStream(*this, bomRead, i);
                    CopyStream(*source, *copy);
                } catch (const Exception&) {
                    copy->SetSize(0);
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
        try {
            target.CloseBlobs(false);
            target.CancelRecord(true);
        } catch (...) {
        }
        if (IsStorageFailure(e))
            throw;
        log += "Error during table repairing. Cannot insert recird, table:" + TableName + kCrLf +
               e.Message() + kCrLf;
        return false;
    }
}
