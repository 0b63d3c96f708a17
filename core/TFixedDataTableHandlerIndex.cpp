// The raw index: finished stores scanned into RawIndex.db, one row per
// stretch of continuous recording.

#include "core/Diagnostics.h"
#include "core/FieldSpec.h"
#include "core/OperatorText.h"
#include "core/TFileCheckThread.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/app/TApplication.h"
#include "platform/app/TThread.h"
#include "platform/data/TField.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"

#include <cmath>

namespace {

// Rows more than two minutes apart start a new stretch.
constexpr int64_t kStretchGapMs = 120000;
// A store that still breaks the scan after this many repairs is left unindexed.
constexpr int kMaxRepairsPerScan = 2;

// Turns the difference in days into rounded milliseconds, at 86,400,000 per day. For example,
// fixes three minutes apart give 180000, which is more than 120000, so a new stretch begins.
bool GapTooLong(double t, double previous) {
    return std::llround(std::fabs(t - previous) * 86400000.0) > kStretchGapMs;
}

} // namespace

void TFixedDataTableHandler::PushIndex(int32_t number) {
    std::lock_guard lock(indexMutex_);
    indexStack_.push_back(number);
}

// Takes the most recently pushed store first, so the stores are scanned last in, first out. When
// the stack is empty it returns false and leaves `number` unchanged.
bool TFixedDataTableHandler::PopIndex(int32_t& number) {
    std::lock_guard lock(indexMutex_);
    if (indexStack_.empty()) {
        return false;
    }
    number = indexStack_.back();
    indexStack_.pop_back();
    return true;
}

bool TFixedDataTableHandler::IndexStackEmpty() const {
    std::lock_guard lock(indexMutex_);
    return indexStack_.empty();
}

// Returns a copy made under the lock, so the caller never sees the stack while the other thread is
// changing it.
std::vector<int32_t> TFixedDataTableHandler::IndexStack() const {
    std::lock_guard lock(indexMutex_);
    return indexStack_;
}

// A missing clock object counts as a clock that is not set. In that case scanning waits.
bool TFixedDataTableHandler::ClockSet() const {
    TGPSClock* clock = Globals().GPSClock;
    return clock != nullptr && clock->ClockSetFromReceiver;
}

void TFixedDataTableHandler::CloseScanTables() noexcept {
    for (TTable* t : {scan_.get(), rawIndex_.get()}) {
        if (t != nullptr) {
            CancelQuietly(*t);
        }
    }
}

// Points the index at the base folder on every call. The scan table takes the writer's table name,
// so it opens the same file inside each store folder.
void TFixedDataTableHandler::PrepareIndexTables() {
    if (!rawIndex_) {
        rawIndex_ = std::make_unique<TTable>(nullptr);
        rawIndex_->SetTableName("RawIndex.db");
        AddFieldsFromSpec(rawIndex_->FieldDefs(),
                          "FromGPSNow T, ToGPSNow T, FileNumber I, FromRawID I, ToRawID I");
    }
    rawIndex_->Close();
    rawIndex_->SetDatabaseName(baseFolder_);
    if (!scan_) {
        // The first scan of this run: the index is made anew.
        scan_ = std::make_unique<TTable>(nullptr);
        scan_->SetTableName(raw_ != nullptr ? raw_->TableName() : "rawdata.db");
        if (rawIndex_->Exists()) {
            rawIndex_->DeleteTable();
        }
        rawIndex_->CreateTable();
    }
}

// Appends one stretch row. If this fails, the error is logged and the edit cancelled, so losing
// one stretch does not end the scan.
void TFixedDataTableHandler::StoreReferencePoint(TDateTime fromTime, TDateTime toTime,
                                                 int32_t fileNumber, int32_t fromRawID,
                                                 int32_t toRawID) {
    try {
        if (!rawIndex_->Active()) {
            rawIndex_->Open();
        }
        rawIndex_->AppendRecord({fromTime, toTime, fileNumber, fromRawID, toRawID});
    } catch (const Exception&) {
        DebugMessage("Error in StoreReferencePoint");
        try {
            rawIndex_->Cancel();
        } catch (...) {
        }
    }
}

// Each call handles at most one store from the stack. The result decides whether the thread ends,
// and the store number is also published in scanNumber_ while the scan runs.
bool TFixedDataTableHandler::ThreadCheckRawTable(bool fromThread) {
    int32_t number = -1;
    bool result = true;
    try {
        if (IndexStackEmpty()) {
            storesIndexed_ = true;
            scanNumber_ = -1;
            return true;
        }
        storesIndexed_ = false;
        // Without a receiver time the call returns false and leaves the stack untouched. The
        // thread then keeps waking and tries again later.
        if (!ClockSet()) {
            CloseScanTables();
            return false;
        }
        // An empty pop is treated the same as an empty stack.
        if (!PopIndex(number)) {
            storesIndexed_ = true;
            return true;
        }
        // Publishing the number lets ChangeToNextDatabase wait while this store is the one about
        // to become RAW.
        scanNumber_ = number;
        if (fromThread && number == currentFileNumber_) {
            CloseScanTables();
            scanNumber_ = -1;
            return true;
        }
        PrepareIndexTables();
        if (!fromThread) {
            ShowMessageFmt(Translate(0, "Building index to raw table") + " %d", number);
        }
        // The current store lives in RAW, not in RAW<n>. For example, with currentFileNumber_ 3,
        // store 3 is read from StorePath(-1) and store 2 from "<base>\RAW2".
        const bool current = number == currentFileNumber_;
        const std::string folder = current ? StorePath(-1) : StorePath(number);
        // A store with no folder or no table file is skipped without a message. It is treated as
        // scanned.
        if (DirectoryExists(folder) && FileExists(folder + "\\" + scan_->TableName())) {
            if (current && !fromThread && raw_ != nullptr && raw_->Active()) {
                // The writer's table is exclusive; it finds its row again afterwards.
                if (InEdit()) {
                    raw_->Post();
                }
                raw_->Close();
            }
            bool stop = false;
            bool repaired = false;
            const bool early = ScanStore(number, folder, fromThread, stop, repaired);
            if (current && !fromThread) {
                CloseScanTables();
                if (repaired) {
                    // The repair renumbered the writer's rows and cleared their
                    // flags, so that a start would take them for free rows: the
                    // store is finished as it stands, as a start finishes a
                    // broken one, and recording goes on in the next store.
                    DebugMessage("calling ChangeToNextDatabase because the current raw table "
                                 "was repaired");
                    ChangeToNextDatabase();
                } else {
                    ResumeCurrentRow();
                }
            }
            // The walk ended early, either because the thread was terminated or because the writer
            // reached this store, which is then queued again.
            if (early) {
                CloseScanTables();
                scanNumber_ = -1;
                return stop;
            }
        }
        // The result is true only once the stack has drained, so the thread ends when nothing is
        // left to index.
        result = IndexStackEmpty();
        storesIndexed_ = result;
        CloseScanTables();
        scanNumber_ = -1;
    } catch (const Exception& e) {
        DebugMessage("Error in ThreadCheckRawTable: " + e.Message());
        CloseScanTables();
        scanNumber_ = -1;
        // Inside the thread, an error ends the thread and puts the store back on the stack for a
        // later run. In the main thread, the writer's row is taken up again instead.
        if (fromThread) {
            result = true;
            DebugMessage(Format("Error,so Abandoning threadcheck at filenumber %d", number));
            if (number >= 0) {
                try {
                    PushIndex(number);
                } catch (...) {
                    DebugMessage(Format("Failed to push onto Stack at filenumber %d", number));
                }
            }
        } else {
            result = IndexStackEmpty();
            ResumeCurrentRow();
        }
    }
    return result;
}

// Walks one store and stores its stretches. True when the walk ended early
// (`stop` is then ThreadCheckRawTable's result); `repaired` tells whether the
// store had to be repaired on the way.
bool TFixedDataTableHandler::ScanStore(int32_t number, const std::string& folder, bool fromThread,
                                       bool& stop, bool& repaired) {
    // The store is opened read-only, so a scan changes it only through RepairScannedStore.
    scan_->Close();
    scan_->SetDatabaseName(folder);
    scan_->SetReadOnly(true);
    scan_->SetIndexName("");
    scan_->Open();
    scan_->First();
    // In the main thread there is no thread to check, so only application termination interrupts
    // the walk.
    TThread* self = fromThread ? TThread::CurrentThread() : nullptr;
    // Each pass walks the store from the top with fresh stretch state. With kMaxRepairsPerScan at
    // 2, a store gets at most three walks and two repairs.
    for (int repairs = 0;; ++repairs) {
        TDateTime start = 0, previous = 0;
        int32_t startID = 0, previousID = 0, expected = 1;
        bool tail = false;
        bool broken = false;
        while (!scan_->Eof()) {
            if (Application->Terminated()) {
                return false;
            }
            if (self != nullptr && self->Terminated()) {
                stop = false;
                return true;
            }
            // The writer has moved into this store while it was being scanned. The store is queued
            // again and the thread stops.
            if (fromThread && number == currentFileNumber_) {
                CloseScanTables();
                PushIndex(number);
                stop = true;
                return true;
            }
            const TField& id = scan_->FieldByName("RawID");
            // RawIDs must run 1, 2, 3 and so on in row order. For example, rows with IDs 1, 2, 4
            // break on the third row.
            if (id.IsNull() || id.AsInteger() != expected) {
                broken = true;
                break;
            }
            const TField& time = scan_->FieldByName("GPSNow");
            // A null time marks a row that was never written. From then on `tail` requires every
            // later row to be null as well.
            if (time.IsNull()) {
                tail = true;
                ++expected;
                scan_->Next();
                continue;
            }
            const TDateTime t = time.AsDateTime();
            // A written row after an unwritten one breaks the store, as does a time outside 0 to
            // kLatestFixTime.
            if (tail || !(t >= 0 && t <= kLatestFixTime)) {
                broken = true;
                break;
            }
            // Example: fixes at 10:00, 10:01 and 10:05 store the stretch 10:00–10:01, and a new
            // stretch starts at 10:05.
            if (start > 0 && GapTooLong(t, previous)) {
                StoreReferencePoint(start, previous, number, startID, previousID);
                start = 0;
            }
            // A time of exactly 0 passes the check but never starts a stretch.
            if (start == 0 && t > 0) {
                start = t;
                startID = id.AsInteger();
            }
            previous = t;
            previousID = id.AsInteger();
            ++expected;
            scan_->Next();
        }
        // A clean walk stores the stretch that is still open at the end of the store.
        if (!broken) {
            if (start > 0) {
                StoreReferencePoint(start, previous, number, startID, previousID);
            }
            return false;
        }
        if (repairs == kMaxRepairsPerScan) {
            DebugMessage(
                Format("Raw table %d still broken after %d repairs: not indexed", number, repairs));
            return false;
        }
        RepairScannedStore(folder);
        repaired = true;
    }
}

// The table is writable only during the repair. It then reopens read-only at the first row so the
// next pass starts from the top. The repair's result is ignored; the next walk judges the store
// again.
void TFixedDataTableHandler::RepairScannedStore(const std::string& folder) {
    scan_->Close();
    scan_->SetReadOnly(false);
    FixBrokenCurrentRawFile(*scan_, folder);
    scan_->Close();
    scan_->SetReadOnly(true);
    scan_->Open();
    scan_->First();
}

// Does nothing once the stores are indexed. Otherwise it queues the current store as well, so RAW
// is indexed too, with the writer's table closed for the scan.
void TFixedDataTableHandler::IndexAllStores() {
    if (storesIndexed_) {
        return;
    }
    StopFileCheckThread();
    PushIndex(currentFileNumber_);
    // Each call takes one store off the stack; without a GPS time nothing can
    // be taken, and the loop must not spin.
    while (!IndexStackEmpty() && ClockSet()) {
        ThreadCheckRawTable(false);
    }
    storesIndexed_ = IndexStackEmpty();
}
