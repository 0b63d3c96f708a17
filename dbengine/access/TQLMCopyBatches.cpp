#include "dbengine/access/TQLMCopyBatches.h"

#include "dbengine/access/QLMWriteCommits.h"
#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMTableData.h"
#include "platform/rtl/Format.h"

static_assert(TQLMCopyBatches::TLimits().Bytes == TQLMDiskPageManager::kDefaultSpillBytes);

TQLMCopyBatches::TQLMCopyBatches(TQLMDataSet& destination)
    : TQLMCopyBatches(destination, TLimits()) {}

TQLMCopyBatches::TQLMCopyBatches(TQLMDataSet& destination, TLimits limits)
    : destination_(destination), limits_(limits) {
    session_ = SessionCommittingEachWrite(destination.Handle());
    if (session_ == nullptr)
        return;
    // The table's pages stay with its open cursor: found once, not a record.
    const auto* cursor = dynamic_cast<const TQLMLocalCursor*>(destination_.Handle());
    const TQLMTableData* table = cursor != nullptr ? cursor->TableData() : nullptr;
    pages_ = table != nullptr ? table->Database().PageManager() : nullptr;
    Open();
}

TQLMCopyBatches::~TQLMCopyBatches() {
    if (open_)
        Drop();
}

void TQLMCopyBatches::Open() {
    session_->StartTransaction();
    open_ = true;
    posted_ = 0;
}

bool TQLMCopyBatches::Posted() {
    if (!open_)
        return true;
    ++posted_;
    if (posted_ < limits_.Records && !PagesFull())
        return true;
    if (!End())
        return false;
    Open();
    return true;
}

void TQLMCopyBatches::Drop() noexcept {
    if (!open_)
        return;
    open_ = false;
    batchDropped_ = true;
    dropped_ += posted_;
    posted_ = 0;
    try {
        session_->Rollback();
    } catch (...) {
        // The rollback ends the transaction whatever it meets; the error
        // that dropped the batch is the one to report.
    }
}

bool TQLMCopyBatches::Commit() {
    return !open_ || End();
}

// A commit that fails ends as a rollback would (see TQLMTransaction): the
// batch is gone. One whose durability is not confirmed stands.
bool TQLMCopyBatches::End() {
    open_ = false;
    try {
        session_->Commit(true);
    } catch (const EQLMException& e) {
        if (e.NativeError() != QLMNativeErrors::kCommitNotConfirmed) {
            commitFailure_ = e.Message();
            batchDropped_ = true;
            dropped_ += posted_;
            return false;
        }
        if (!unconfirmed_)
            unconfirmed_ = std::current_exception();
    } catch (const std::exception& e) {
        const auto* error = dynamic_cast<const Exception*>(&e);
        commitFailure_ = error != nullptr ? error->Message() : e.what();
        batchDropped_ = true;
        dropped_ += posted_;
        return false;
    }
    committed_ += posted_;
    posted_ = 0;
    return true;
}

// Whether the pages the session changed, took or placed since the batch
// opened reach the limit.
bool TQLMCopyBatches::PagesFull() const {
    const TQLMSessionPages* session =
        pages_ != nullptr ? pages_->SessionPages(session_->SessionID) : nullptr;
    if (session == nullptr)
        return false;
    const auto changed =
        static_cast<int64_t>(session->DirtyPages.size() + session->PlacedPages.Size());
    return changed * pages_->PageSize() >= limits_.Bytes;
}

std::string TQLMCopyBatches::DropNote() const {
    // A commit not confirmed before stands, but a power loss may undo it.
    if (committed_ > 0 && unconfirmed_)
        return Format("the %d records copied since the last commit were dropped with it; the %d "
                      "records committed before it stay, but the durability of their commits "
                      "is not confirmed: a power loss may still undo some of them",
                      dropped_, committed_);
    if (committed_ > 0)
        return Format("the %d records copied since the last commit were dropped with it; the %d "
                      "records committed before it stay",
                      dropped_, committed_);
    return Format("the %d records copied before it were dropped with it; no record of the copy "
                  "stays",
                  dropped_);
}
