#include "dbengine/access/QLMRecordCopy.h"

#include "dbengine/access/TQLMCopyBatches.h"
#include "dbengine/access/TQLMCursorRowStep.h"
#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMStoredRowCopy.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

std::string TextOf(const std::exception& e) {
    if (const auto* exception = dynamic_cast<const Exception*>(&e))
        return exception->Message();
    return e.what();
}

// The last value of each autoincrement column of the destination, so that
// the rows copied with their own values do not collide with new ones.
class TAutoincTracker {
public:
    TAutoincTracker(TQLMDataSet& destination, bool enabled) : destination_(destination) {
        if (!enabled)
            return;
        const TQLMFieldDefs& defs = destination.EngineFieldDefs();
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
            const TQLMFieldDef& def = *defs.GetFieldDef(i);
            if (IsAutoincAdvancedFieldType(def.AdvancedType))
                columns_.push_back({i, def.TableFieldNumber, def.AutoincIncrement < 0});
        }
    }

    // After the values of a record were set.
    void Track() {
        for (TColumn& column : columns_) {
            const TField* field = FieldOf(column.visibleNo);
            if (field == nullptr || field->IsNull())
                continue;
            const int64_t value = field->AsLargeInt();
            if (!column.seen || (column.descending ? value < column.last : value > column.last))
                column.last = value;
            column.seen = true;
        }
    }

    void Apply() {
        TQLMCursor* cursor = destination_.Handle();
        if (cursor == nullptr)
            return;
        for (const TColumn& column : columns_)
            if (column.seen)
                cursor->SetLastAutoinc(column.tableNo, column.last);
    }

private:
    struct TColumn {
        int32_t visibleNo;
        int32_t tableNo;
        bool descending;
        int64_t last = 0;
        bool seen = false;
    };

    const TField* FieldOf(int32_t visibleNo) const {
        if (visibleNo >= destination_.FieldCount())
            return nullptr;
        return &destination_.Fields(visibleNo);
    }

    TQLMDataSet& destination_;
    std::vector<TColumn> columns_;
};

class TRecordCopier {
public:
    TRecordCopier(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                  TQLMTableOperation operation, std::vector<int> targets, std::string& log,
                  TQLMCopyBatches* batches)
        : source_(source), destination_(destination), operation_(operation),
          targets_(std::move(targets)), log_(log),
          batches_(batches != nullptr && batches->Active() ? batches : nullptr),
          reporter_(progressOnSource ? dynamic_cast<TQLMDataSet*>(&source) : &destination),
          tracker_(destination, Tracks(operation)) {}

    void Run() {
        log_.clear();
        storageFailure_ = nullptr;
        source_.CheckBrowseMode();
        recordCount_ = source_.RecordCount();
        if (Report(0)) {
            log_ = "Operation aborted";
            return;
        }
        const TBookmark bookmark = source_.GetBookmark();
        try {
            const std::shared_ptr<void> reading = source_.HoldRowsFor(destination_);
            CopyAll();
        } catch (...) {
            Close(bookmark);
            throw;
        }
        Close(bookmark);
    }

    std::exception_ptr StorageFailure() const { return storageFailure_; }

private:
    static bool Tracks(TQLMTableOperation operation) {
        return operation == tbopImport || operation == tbopRestructure || operation == tbopRepair;
    }

    void CopyAll() {
        try {
            source_.First();
        } catch (const std::exception&) {
            log_ += "Cannot retrieve first record";
            return;
        }
        // The autoincrement values are tracked from the fields' values.
        if (!Tracks(operation_))
            storedRows_ = TQLMStoredRowCopy::Plan(source_, destination_, targets_);
        const uint8_t* row = storedRows_ ? storedRows_->Source().BrowsedRowBytes() : nullptr;
        if (row != nullptr) {
            CopyStoredRows(row);
            return;
        }
        for (int recordNo = 1; !source_.Eof(); ++recordNo) {
            if (!CopyRecord(recordNo))
                return;
            try {
                source_.Next();
            } catch (const std::exception& e) {
                NextFailed(e, recordNo);
                return;
            }
            if (!Progressed(recordNo))
                return;
        }
    }

    // The rows as the source's cursor reads them, from the first, on which
    // the source stands, without moving the source; a row refused by the
    // copy's plan is copied field by field with the source moved there, as
    // is every row once a progress handler made the plan's way visible.
    void CopyStoredRows(const uint8_t* row) {
        TQLMCursorRowStep step(storedRows_->Source());
        bool moved = false;
        for (int recordNo = 1; row != nullptr; ++recordNo) {
            if (storedRows_ && storedRows_->Take(row)) {
                if (!CopyStoredRecord(recordNo))
                    return;
            } else {
                if (moved)
                    source_.GotoBookmark(step.Bookmark());
                if (!CopyRecord(recordNo))
                    return;
            }
            try {
                row = step.Next();
                moved = true;
            } catch (const std::exception& e) {
                NextFailed(e, recordNo);
                return;
            }
            if (!Progressed(recordNo))
                return;
        }
    }

    // While `e`, the source's failure to move on, is handled.
    void NextFailed(const std::exception& e, int recordNo) {
        log_ += "\r\n";
        log_ += Format("Cannot retieve record #%d, operation aborted. %d records were "
                       "successfully copied\r\n",
                       recordNo + 1, recordNo);
        // A read the storage failed is such a failure of the copy too, not
        // a record that is not there.
        if (IsStorageFailure(e) && !storageFailure_)
            storageFailure_ = std::current_exception();
    }

    // After record `recordNo`: the progress of each whole percent; false
    // when the handler asked to abort.
    bool Progressed(int recordNo) {
        if (recordCount_ <= 0)
            return true;
        const int percent = static_cast<int>(std::floor(recordNo * 100.0 / recordCount_));
        if (percent <= reported_)
            return true;
        reported_ = percent;
        const bool abort = Report(recordNo * 100.0 / recordCount_);
        if (storedRows_ && !storedRows_->StillHolds(destination_))
            storedRows_.reset();
        if (!abort)
            return true;
        log_ += "\r\n";
        log_ += "Operation aborted";
        return false;
    }

    // False when the storage failed the record: every later record would
    // fail alike, each with a line of its own, so the copy ends with it. In
    // batches, also when the table's write of the record failed part way
    // (the batch holds what it wrote), or the batch's commit failed.
    bool CopyRecord(int recordNo) {
        destination_.Append();
        const int count = std::min(source_.FieldCount(), static_cast<int>(targets_.size()));
        for (int i = 0; i < count; ++i)
            CopyField(source_.Fields(i), targets_[i], recordNo);
        tracker_.Track();
        try {
            destination_.Post();
        } catch (const std::exception& e) {
            return PostFailed(e, recordNo, [this] { destination_.Cancel(); });
        }
        return batches_ == nullptr || batches_->Posted();
    }

    // The record taken by the plan, as CopyRecord copies it.
    bool CopyStoredRecord(int recordNo) {
        destination_.StartRowInPlace(native_);
        try {
            storedRows_->Write(native_);
            destination_.PostNewInPlace(native_, storedRows_->NewRowFields(), storedRows_->Blobs());
        } catch (const std::exception& e) {
            return PostFailed(e, recordNo, [this] { destination_.CancelInPlace(native_, true); });
        } catch (...) {
            // Passed on, as from the dataset's Post; the row is given up.
            destination_.CancelInPlace(native_, true);
            throw;
        }
        return batches_ == nullptr || batches_->Posted();
    }

    // While the post's error `e` is handled: the record is dropped by
    // `cancel` (or the next insert would try to post it again), and the copy
    // ends where CopyRecord says.
    template <class Cancel>
    bool PostFailed(const std::exception& e, int recordNo, Cancel&& cancel) {
        log_ += Format("Error copying table. Record #%d was not imported due to error: %s\r\n",
                       recordNo, TextOf(e));
        const bool storageFailed = StorageFailed(e);
        if (storageFailed)
            storageFailure_ = StorageError();
        const bool ends = storageFailed || (batches_ != nullptr && WriteFailed());
        cancel();
        if (ends && batches_ != nullptr)
            batches_->Drop();
        return !ends;
    }

    // Whether the table's write raised, or refused the record, rather than
    // a check before it (a key, a constraint, a record event).
    bool WriteFailed() const {
        const TQLMCursor* cursor = destination_.Handle();
        return cursor != nullptr && cursor->LastErrorCode == TQLMLocalCursor::erInsertFailed;
    }

    // The post raises the dataset's error; the cursor keeps the storage's.
    bool StorageFailed(const std::exception& e) const {
        const TQLMCursor* cursor = destination_.Handle();
        return IsStorageFailure(e) || (cursor != nullptr && cursor->LastStorageFailure);
    }

    // While the failed post is handled: the storage's own error.
    std::exception_ptr StorageError() const {
        const TQLMCursor* cursor = destination_.Handle();
        if (cursor != nullptr && cursor->LastStorageFailure)
            return cursor->LastStorageFailure;
        return std::current_exception();
    }

    void CopyField(const TField& from, int index, int recordNo) {
        if (index < 0 || index >= destination_.FieldCount() || from.IsNull())
            return;
        TField& to = destination_.Fields(index);
        try {
            if (to.DataType() == ftLargeint)
                to.SetAsLargeInt(from.AsLargeInt());
            else if (to.DataType() == ftBytes || to.DataType() == ftVarBytes)
                to.SetAsString(from.AsString());
            else
                to.Assign(from);
        } catch (const std::exception& e) {
            log_ += Format("Error copying table. Record #%d, field '%s' was copied with Null "
                           "value due to error: %s\r\n",
                           recordNo, from.FieldName(), TextOf(e));
            to.Clear();
        }
    }

    // True when the handler asked to abort.
    bool Report(double percent) {
        bool abort = false;
        if (reporter_ != nullptr)
            reporter_->DoProgress(percent, operation_, abort);
        return abort;
    }

    void Close(const TBookmark& bookmark) {
        tracker_.Apply();
        if (!bookmark.empty() && source_.BookmarkValid(bookmark))
            source_.GotoBookmark(bookmark);
        Report(100);
    }

    TDataSet& source_;
    TQLMDataSet& destination_;
    TQLMTableOperation operation_;
    std::vector<int> targets_;
    std::string& log_;
    TQLMCopyBatches* batches_;
    TQLMDataSet* reporter_;
    TAutoincTracker tracker_;
    // Where the rows go below both datasets.
    std::unique_ptr<TQLMStoredRowCopy> storedRows_;
    std::string native_; // the row being built there
    int recordCount_ = 0;
    int reported_ = 0;
    std::exception_ptr storageFailure_;
};

} // namespace

std::vector<int> FieldsOfSameName(const TDataSet& source, const TQLMDataSet& destination) {
    std::vector<int> targets;
    targets.reserve(source.FieldCount());
    for (int i = 0; i < source.FieldCount(); ++i)
        targets.push_back(destination.FieldDefs().IndexOf(source.Fields(i).FieldName()));
    return targets;
}

void CopyDataSetRecords(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                        TQLMTableOperation operation, std::string& log) {
    CopyDataSetRecords(source, destination, progressOnSource, operation,
                       FieldsOfSameName(source, destination), log);
}

void CopyDataSetRecords(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                        TQLMTableOperation operation, std::vector<int> targets, std::string& log,
                        TQLMCopyBatches* batches) {
    TRecordCopier(source, destination, progressOnSource, operation, std::move(targets), log,
                  batches)
        .Run();
}

void CopyDataSetRecords(TDataSet& source, TQLMDataSet& destination, bool progressOnSource,
                        TQLMTableOperation operation, std::string& log,
                        std::exception_ptr& storageFailure) {
    TRecordCopier copier(source, destination, progressOnSource, operation,
                         FieldsOfSameName(source, destination), log, nullptr);
    copier.Run();
    storageFailure = copier.StorageFailure();
}
