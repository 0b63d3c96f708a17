// The disk record manager's navigation and record numbers.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMValueScope.h"
#include "dbengine/storage/QLMMemoryRefusal.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMPageHold.h"

#include <optional>

int32_t TQLMDiskRecordManager::UsedSlotFrom(int32_t sessionID, int32_t pageNo, int32_t from,
                                            bool up) {
    std::optional<TQLMPageHold> hold;
    const TQLMPage& page = RecordPageForRead(sessionID, pageNo, hold);
    int32_t slot = std::clamp(from, -1, recordsPerPage_);
    while (slot >= 0 && slot < recordsPerPage_ && !SlotUsed(page, slot))
        slot += up ? 1 : -1;
    if (hold)
        hold->Release();
    return slot >= 0 && slot < recordsPerPage_ ? slot : -1;
}

namespace {

// Marks the run of one move, on every way out.
class TMoveScope {
public:
    TMoveScope(bool& inMove, int32_t& checked) : inMove_(inMove), checked_(checked) {
        inMove_ = true;
        checked_ = -1;
    }
    ~TMoveScope() {
        inMove_ = false;
        checked_ = -1;
    }
    TMoveScope(const TMoveScope&) = delete;
    TMoveScope& operator=(const TMoveScope&) = delete;

private:
    bool& inMove_;
    int32_t& checked_;
};

} // namespace

void TQLMDiskRecordManager::Navigate(TQLMNavigationRequest& request) {
    TMoveScope move(inMove_, pageCheckedInMove_);
    NavigateStep(request);
}

void TQLMDiskRecordManager::NavigateRun(TQLMNavigationRequest& request,
                                        const std::function<bool()>& visit) {
    TMoveScope move(inMove_, pageCheckedInMove_);
    const bool tested = request.RowTests != nullptr && !chainMode_ &&
                        (request.Mode == nmNext || request.Mode == nmPrior) &&
                        QLMShortcuts::On(QLMShortcuts::TShortcut::StoredRowTests) &&
                        rowTest_.Plan(*request.RowTests, Fields(), diskRecordSize_);
    request.RowsTested = tested;
    // Each move reads as the table's cursor asked when the run began, also
    // after a visit that moved another cursor of the table.
    const bool repair = RepairRead;
    for (;;) {
        RepairRead = repair;
        inMove_ = true;
        if (tested)
            NavigateTested(request);
        else
            NavigateStep(request);
        if (request.Result != nrFound || !visit())
            return;
        request.FromStart = 0;
        request.FromEnd = 0;
    }
}

void TQLMDiskRecordManager::NavigateStep(TQLMNavigationRequest& request) {
    request.Failure = nullptr;
    try {
        if (request.FromStart)
            NavigateFirst(request);
        else if (request.FromEnd)
            NavigateLast(request);
        else if (request.Mode == nmCurrent)
            request.Result = nrFound; // the read of a record an index step reached
        else
            NavigateRelative(request);
    } catch (const EQLMException&) {
        request.Result = nrNotApplicable; // a page of the move could not be had
        request.Failure = std::current_exception();
    }
    if (request.Result == nrFound && !request.PositionOnly)
        LoadNavigatedRecord(request);
}

void TQLMDiskRecordManager::NavigateTested(TQLMNavigationRequest& request) {
    request.Failure = nullptr;
    try {
        MoveToPassingRow(request);
    } catch (const EQLMException&) {
        request.Result = nrNotApplicable; // a page of the move could not be had
        request.Failure = std::current_exception();
    }
}

// The moves NavigateFirst, NavigateLast and NavigateRelative make, going on
// over the pages whose rows the tests refuse. Every slot below the records
// per page lies within the page's data, so a row skipped unread is no row
// whose read would fail.
void TQLMDiskRecordManager::MoveToPassingRow(TQLMNavigationRequest& request) {
    const bool up = request.Mode == nmNext;
    const int32_t sessionID = request.SessionID;
    const bool start = request.FromStart != 0;
    bool fresh = start || request.FromEnd != 0;
    int32_t pageNo = request.RecordID.PageNo;
    int32_t from = request.RecordID.PageItemNo + (up ? 1 : -1);
    if (fresh) {
        if (start != up) {
            request.Result = start ? nrBOF : nrEOF;
            return;
        }
        pageNo =
            start ? pageMaps_->GetFirstDataPage(sessionID) : pageMaps_->GetLastDataPage(sessionID);
        from = up ? 0 : recordsPerPage_ - 1;
    }
    while (pageNo >= 0) {
        bool used = false;
        const int32_t slot = PassingSlotFrom(sessionID, pageNo, from, up, used);
        if (slot >= 0) {
            request.RecordID = TQLMRecordID{pageNo, static_cast<uint16_t>(slot)};
            request.Result = nrFound;
            (start ? request.FromStart : request.FromEnd) = 0;
            return;
        }
        // A page the map lists with rows that has none is damaged.
        if (fresh && !used) {
            request.Result = nrNotApplicable;
            return;
        }
        pageNo = up ? pageMaps_->GetNextDataPage(sessionID, pageNo)
                    : pageMaps_->GetPriorDataPage(sessionID, pageNo);
        from = up ? 0 : recordsPerPage_ - 1;
        fresh = true;
    }
    request.Result = up ? nrEOF : nrBOF;
}

int32_t TQLMDiskRecordManager::PassingSlotFrom(int32_t sessionID, int32_t pageNo, int32_t from,
                                               bool up, bool& used) {
    std::optional<TQLMPageHold> hold;
    const TQLMPage& page = RecordPageForRead(sessionID, pageNo, hold);
    const uint8_t* data = page.GetData();
    const uint8_t* rows = data + BitmapSize();
    const int32_t step = up ? 1 : -1;
    int32_t found = -1;
    for (int32_t slot = std::clamp(from, -1, recordsPerPage_); slot >= 0 && slot < recordsPerPage_;
         slot += step) {
        const auto bit = static_cast<uint32_t>(slot);
        if ((data[bit / 8] >> (bit % 8)) & 1)
            continue; // free
        used = true;
        if (rowTest_.Passes(rows + static_cast<ptrdiff_t>(slot) * diskRecordSize_)) {
            found = slot;
            break;
        }
    }
    if (hold)
        hold->Release();
    return found;
}

// Answers with the record at `slot` of `pageNo` (item 0 of a chain) or with
// `none` when the page has no record.
void TQLMDiskRecordManager::AnswerOnPage(TQLMNavigationRequest& request, int32_t pageNo, bool up) {
    const int32_t slot =
        chainMode_ ? 0 : UsedSlotFrom(request.SessionID, pageNo, up ? 0 : recordsPerPage_ - 1, up);
    if (slot < 0) {
        request.Result = nrNotApplicable;
        return;
    }
    request.RecordID = TQLMRecordID{pageNo, static_cast<uint16_t>(slot)};
    request.Result = nrFound;
}

void TQLMDiskRecordManager::NavigateFirst(TQLMNavigationRequest& request) {
    if (request.Mode != nmNext) {
        request.Result = request.Mode == nmPrior ? nrBOF : nrNotApplicable;
        return;
    }
    const int32_t pageNo = pageMaps_->GetFirstDataPage(request.SessionID);
    if (pageNo < 0) {
        request.Result = nrEOF;
        return;
    }
    AnswerOnPage(request, pageNo, true);
    if (request.Result == nrFound)
        request.FromStart = 0;
}

void TQLMDiskRecordManager::NavigateLast(TQLMNavigationRequest& request) {
    if (request.Mode != nmPrior) {
        request.Result = request.Mode == nmNext ? nrEOF : nrNotApplicable;
        return;
    }
    const int32_t pageNo = pageMaps_->GetLastDataPage(request.SessionID);
    if (pageNo < 0) {
        request.Result = nrBOF;
        return;
    }
    AnswerOnPage(request, pageNo, false);
    if (request.Result == nrFound)
        request.FromEnd = 0;
}

void TQLMDiskRecordManager::NavigateRelative(TQLMNavigationRequest& request) {
    const int32_t sessionID = request.SessionID;
    const TQLMRecordID from = request.RecordID;
    if (request.Mode == nmCurrent) {
        request.Result = nrFound;
        return;
    }
    if (request.Mode != nmNext && request.Mode != nmPrior) {
        request.Result = nrNotApplicable;
        return;
    }
    const bool up = request.Mode == nmNext;
    if (!chainMode_) {
        const int32_t slot =
            UsedSlotFrom(sessionID, from.PageNo, from.PageItemNo + (up ? 1 : -1), up);
        if (slot >= 0) {
            request.RecordID = TQLMRecordID{from.PageNo, static_cast<uint16_t>(slot)};
            request.Result = nrFound;
            return;
        }
    }
    const int32_t pageNo = up ? pageMaps_->GetNextDataPage(sessionID, from.PageNo)
                              : pageMaps_->GetPriorDataPage(sessionID, from.PageNo);
    if (pageNo < 0) {
        request.Result = up ? nrEOF : nrBOF;
        return;
    }
    AnswerOnPage(request, pageNo, up);
}

bool TQLMDiskRecordManager::HoldsReadRow(const TQLMRecordID& recordID, int32_t sessionID,
                                         bool unchanged) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::LastRowRead))
        return false;
    if (!diskRecordOf_ || !(diskRecordOf_->RecordID == recordID) ||
        diskRecordOf_->SessionID != sessionID)
        return false;
    if (!unchanged)
        return true;
    TQLMPageManager::TStamp now;
    return diskRecordOf_->Stamped && pageManager_->TakeStamp(now) && now == diskRecordOf_->Stamp;
}

void TQLMDiskRecordManager::LoadNavigatedRecord(TQLMNavigationRequest& request) {
    if (request.UnreadableValues != nullptr)
        request.UnreadableValues->clear();
    if (request.RecordBuffer && RereadsHeldRow(request))
        return;
    diskRecordOf_.reset();
    if (!request.RecordBuffer)
        return;
    // The stamp an index step found to hold just before, holding the page
    // manager's critical section from then until this read ends (the step
    // hands it on only then).
    TQLMPageManager::TStamp stepStamp;
    const TQLMPageManager::TStamp* now = nullptr;
    if (request.StampOf != nullptr && request.StampOf == pageManager_) {
        stepStamp = {request.StampChanges, request.StampCounter};
        now = &stepStamp;
    }
    const bool outOfRow = Fields().HasBLOBOrStringFields;
    try {
        if (outOfRow) {
            const TQLMPageManager::TStamp* copyStamp =
                ReadRecord(request.SessionID, request.RecordID, diskRecord_.Bytes(), now);
            TReadRow read;
            read.RecordID = request.RecordID;
            read.SessionID = request.SessionID;
            // A row copied out of the kept page is that page as of the copy's
            // stamp: no second stamp is needed to tell later whether it holds.
            if (copyStamp != nullptr) {
                read.Stamp = *copyStamp;
                read.Stamped = true;
            } else if (!request.ForDelete) {
                read.Stamped = pageManager_->TakeStamp(read.Stamp);
            }
            diskRecordOf_ = read;
            // A row copied out of its kept page under the step's stamp: nothing
            // asked the page manager since, so that stamp is still the stamp
            // of now for the kept copies of its item pages.
            const bool stampHolds = now != nullptr && copyStamp != nullptr && *copyStamp == *now;
            TQLMValueScope textStamp(textStamp_, stampHolds ? now : nullptr);
            FromDiskRecord(request.SessionID, request.RecordBuffer, request.UnreadColumns,
                           request.UnreadableValues);
            LoadRowBlobs(request);
        } else {
            ReadRecord(request.SessionID, request.RecordID,
                       static_cast<uint8_t*>(request.RecordBuffer), now);
        }
    } catch (const EQLMException& e) {
        RaiseLoadError(e, request, outOfRow ? 10519 : 10518);
    }
}

// The current row read again right after its read (a delete reading the row
// whose keys it removes) takes the stored bytes that read left here when no
// page changed since, without its page.
bool TQLMDiskRecordManager::RereadsHeldRow(TQLMNavigationRequest& request) {
    // A walk's reads are of another row than the one read last: told apart
    // first, before the rest is asked.
    if (request.Mode != nmCurrent || !diskRecordOf_ ||
        !(diskRecordOf_->RecordID == request.RecordID) || !Fields().HasBLOBOrStringFields ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::HeldRowRereads) ||
        !HoldsReadRow(request.RecordID, request.SessionID, true))
        return false;
    try {
        FromDiskRecord(request.SessionID, request.RecordBuffer, request.UnreadColumns,
                       request.UnreadableValues);
        LoadRowBlobs(request);
    } catch (const EQLMException& e) {
        diskRecordOf_.reset();
        RaiseLoadError(e, request, 10519);
    }
    return true;
}

void TQLMDiskRecordManager::RaiseLoadError(const EQLMException& cause,
                                           const TQLMNavigationRequest& request,
                                           int32_t code) const {
    // A failure of the storage or the allocator is not the record's: it
    // passes as it is, for readers that must not take it for damage.
    if (IsMemoryRefusal(cause) || IsStorageFailure(cause))
        throw;
    throw EQLMException::CreateFmt(
        code, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
        {table_->GetTableName(), request.SessionID, request.RecordID.PageNo,
         request.RecordID.PageItemNo});
}

int64_t TQLMDiskRecordManager::GetRecNo(const TQLMRecordID& recordID, int32_t sessionID) {
    return pageMaps_->CountRecordsBeforePage(sessionID, recordID) + 1;
}

int64_t TQLMDiskRecordManager::GetRecordNumber(const TQLMRecordID& recordID, int32_t sessionID) {
    const int64_t before = pageMaps_->CountRecordsBeforePage(sessionID, recordID);
    if (before == -1 || chainMode_)
        return before == -1 ? -1 : before + 1;
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, recordID.PageNo));
    CheckRecordPage(*page.Get());
    int64_t number = before;
    for (int32_t slot = 0; slot < recordsPerPage_; ++slot) {
        if (!SlotUsed(*page.Get(), slot))
            continue;
        ++number;
        if (slot >= recordID.PageItemNo)
            break;
    }
    page.Release();
    return number;
}

void TQLMDiskRecordManager::LocateRecordNumber(int32_t sessionID, TQLMRecordID& recordID,
                                               int64_t n) {
    int32_t pageNo = -1;
    uint16_t ordinal = 0;
    pageMaps_->LocateRecordNumber(sessionID, n - 1, pageNo, ordinal);
    recordID = TQLMRecordID{pageNo, ordinal};
    if (pageNo == -1 || chainMode_)
        return;
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, pageNo));
    CheckRecordPage(*page.Get());
    int32_t seen = 0;
    recordID.PageNo = -1;
    for (int32_t slot = 0; slot < recordsPerPage_; ++slot) {
        if (SlotUsed(*page.Get(), slot) && seen++ == ordinal) {
            recordID = TQLMRecordID{pageNo, static_cast<uint16_t>(slot)};
            break;
        }
    }
    page.Release();
}

int64_t TQLMDiskRecordManager::GetRecordCount() {
    RecordCount = pageMaps_->GetRecordCount();
    return RecordCount;
}

void TQLMDiskRecordManager::EmptyTable(int32_t sessionID) {
    table_->RowsChange();
    diskRecordOf_.reset();
    pageMaps_->FreeAllPages(sessionID);
    RecordCount = 0;
}
