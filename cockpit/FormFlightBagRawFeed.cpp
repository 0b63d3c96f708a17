// The cockpit's side of the raw-data store: set-up and verification at
// start-up, every fix and marked point written into the store's current row,
// a small queue for writes that arrive while one is running, and the flush on
// the data-post timer. Main thread only.

#include "cockpit/CockpitErrors.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TCheckDatabase.h"
#include "core/TCoordConvert.h"
#include "core/TDataModuleAg.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "display/TNavInstruments.h"
#include "platform/data/TField.h"
#include "platform/gui/TStrings.h"
#include "platform/os/TFileStream.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/TScopeGuard.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds position fixes and marked points into the raw-data store. UpdateRawRecord writes each
// entry into the raw table's current row, or starts a new row first. Entries that arrive while a
// write runs, or that are flagged for queueing, wait in RawFeed.Queue until the next unqueued call
// drains them in order. SetUpRawStore must run first: every write goes through MainRawHandler and
// is dropped while it is empty. The data-post timer only raises RawFeed.WriteToDiskPending, and
// the flush itself happens after the next successful write. RecordMarkPoint builds a mark from the
// clock and the extrapolated position, then writes it followed by a fresh row for the current fix.
constexpr double MarkStepDays = 0.1 / 86400000.0; // 0.1 ms
// How far the data-post slot is pushed back each time the timer fires while Instruments reports
// Accumulating; the flush keeps waiting in 5000 ms steps until accumulation stops.
constexpr int64_t AccumulatingPostponeMs = 5000;

// Fills the data fields of the table's current row from one queue entry; it neither appends nor
// posts, so the row must already be in edit or insert state, which WriteEntry arranges.
void WriteFields(TTable& table, const TRawQueueEntry& entry) {
    const TRawRecord& r = entry.Record;
    table.FieldByName("GPSNow").SetAsDateTime(r.PositionTime);
    table.FieldByName("Lati").SetAsFloat(r.Latitude);
    table.FieldByName("Longi").SetAsFloat(r.Longitude);
    table.FieldByName("Alti").SetAsFloat(r.Height);
    table.FieldByName("PointType").SetAsInteger(entry.PointType);
    table.FieldByName("LatiSD").SetAsFloat(r.LatitudeSD);
    table.FieldByName("LongiSD").SetAsFloat(r.LongitudeSD);
    table.FieldByName("AltiSD").SetAsFloat(r.HeightSD);
    table.FieldByName("Status").SetAsInteger(entry.Status);
}

// Writes one entry through a store into its table; false when the store may
// not be written.
bool WriteEntry(TFixedDataTableHandler& store, TTable& table, const TRawQueueEntry& entry,
                const char* tableName) {
    // An unverified store takes no writes; the false return leaves a queued entry at the head of
    // the queue for a later try.
    if (!store.BaseIsVerified()) {
        DebugMessage("Exiting UpdateRawRecord because not MyRawDataHandler.BaseIsVerified");
        return false;
    }
    bool bad = false;
    if (!table.Active()) {
        DebugMessage("UpdateRawRecord Bad Condition:  not DataModuleAg.TableRaw.active");
        bad = true;
    } else if (table.State() != dsEdit && table.State() != dsInsert && !entry.NewRow) {
        DebugMessage(std::string("UpdateRawRecord Bad Condition:  not (DataModuleAg.") + tableName +
                     ".state in [dsEdit,dsInsert])");
        bad = true;
    }
    // Both a broken table state and an explicit new row go through AddRecord, so the fields land
    // in the row the store just opened; the broken case still returns true, so the entry counts as
    // written.
    if (bad || entry.NewRow)
        store.AddRecord(); // commits the row in edit and opens the next one
    WriteFields(table, entry);
    return true;
}

// Appends to `target` a row with the raw table's current row in each field
// of `names` that `target` has (the temporary raw table has no RawID), lets
// `fill` set more, and posts it. A failure cancels the row unreported.
void CopyRawRow(TTable& raw, TTable& target, const std::vector<std::string>& names,
                const std::function<void(TTable&)>& fill) {
    try {
        target.Open();
        target.Append();
        // Only names the target has are copied, because FindField yields no field for the rest;
        // that lets one name list taken from TableRaw serve targets with fewer columns.
        for (const std::string& name : names)
            if (TField* field = target.FindField(name))
                field->Assign(raw.FieldByName(name));
        fill(target);
        target.Post();
    } catch (const std::exception&) {
        // Cancels only when the target is still in insert state, as after a failed fill or Post;
        // any other state is left as it is.
        if (target.State() == dsInsert)
            target.Cancel();
    }
}

} // namespace

void TFormFlight_Bag::CopyRawRowToTemp(int32_t) {
    // The index argument is ignored: the copy always takes TableRaw's current row, and the empty
    // fill adds nothing beyond the shared columns.
    CopyRawRow(*DataModuleAg->TableRaw, *DataModuleAg->TableTempRaw, RawFieldNames, [](TTable&) {});
}

void TFormFlight_Bag::CopyRawRowToProfile(int32_t, int32_t FileNumber) {
    CopyRawRow(*DataModuleAg->TableRaw, *DataModuleAg->TableRawProfile, RawFieldNames,
               [FileNumber](TTable& profile) {
                   profile.FieldByName("filenumber").SetAsString(std::to_string(FileNumber));
               });
}

TFixedDataTableHandler* TFormFlight_Bag::RawHandler() const {
    // Null both when no store is set up and when MainRawHandler holds a handler of another type,
    // so every caller checks before use.
    return dynamic_cast<TFixedDataTableHandler*>(MainRawHandler.get());
}

void TFormFlight_Bag::SetUpRawStore() {
    TSkyrowGlobals& g = Globals();
    try {
        const TFieldDefs& rawFields = DataModuleAg->TableRaw->FieldDefs();
        // The name list is rebuilt from TableRaw's field definitions before the table is closed
        // below; CopyRawRow uses it later to copy matching columns.
        RawFieldNames.clear();
        for (int i = 0; i < rawFields.Count(); ++i)
            RawFieldNames.push_back(rawFields[i].Name);
        ShowMessageFmt("%s", Translate(0, "Initializing Raw data table"));
        auto store = std::make_unique<TFixedDataTableHandler>(nullptr);
        // The rebuild flag is one-shot: it binds the notice handler for this start only and is
        // cleared and saved at once, so the next start does not rebuild again even if this one
        // fails later.
        if (Settings.REBUILD_FROM_BACKUP) {
            store->OnJobRawNotice = [this](TObject* sender) { RawHandlerNotice(sender); };
            Settings.REBUILD_FROM_BACKUP = false;
            SaveSetting("REBUILD_FROM_BACKUP", &Settings.REBUILD_FROM_BACKUP, stBoolean);
        }
        store->OnFileCheckTerminated = [this](TObject* sender) { ThreadTerminated(sender); };
        store->OnFileCheckStarted = [this](TObject* sender) { RawHandlerStarted(sender); };
        const TBagConstants& k = BagConstants();
        store->BlockSize = 10;
        store->DuplicateFileCount = k.BACKUP_RAW_FILECOUNT;
        store->TempRawTable = DataModuleAg->TableTempRaw;
        store->TestAllStores = true;
        store->SetRawTable(DataModuleAg->TableRaw);
        store->SetBaseFolder(g.DataRoot);
        store->WorkFolderName = "RAW";
        store->EmptyTemplateName = "rawempty";
        store->MasterTemplateName = "rawtemp";
        store->ProfileFolderName = "PROFILE";
        store->ProfileTemplateName = "proftemp";
        store->PreallocationRecordCount = k.RECORDS_PER_RAWFILE;
        store->RawFileCount = k.NUMBER_OF_RAW_FILES;
        store->StartFileCheck = true;
        DataModuleAg->TableRawProfile->Close();
        DataModuleAg->TableRaw->Close();
        store->Checker = Checker.get();
        // The duplicate store on the aircraft computer belongs to the job
        // backup, which this build leaves out.
        TFixedDataTableHandler& handler = *store;
        // Ownership moves into MainRawHandler before VerifyAndStart, so RawHandlerStarted, which
        // matches its sender against MainRawHandler, can recognise this store; `handler` stays
        // valid because the object itself does not move.
        MainRawHandler = std::move(store);
        if (!handler.VerifyAndStart())
            FatalError(Translate(0, "A critical error was encountered with the raw data files") +
                       "!! " + Translate(0, "Shutting down system") + "!");
        // The checker's log, when there is one, is written to TblCheck.txt in the data root,
        // replacing any earlier report.
        if (Checker != nullptr && Checker->LogList != nullptr) {
            const std::string text = Checker->LogList->Text();
            TFileStream report(g.DataRoot + "\\TblCheck.txt", fmCreate);
            report.Write(text.data(), static_cast<int64_t>(text.size()));
        }
        ShowMessageFmt("%s", Translate(0, "Finished loading raw data tables"));
    } catch (const std::exception& e) {
        const std::string cause = std::string("Raw Data Failure: ") + e.what();
        LogException(&e, cause);
        FatalError(Translate(0, "Failed to initialize Raw Data recording. Contact Kestrix") + "!!!",
                   cause);
    }
}

void TFormFlight_Bag::UpdateRawRecord(bool NewRow, const TRawRecord& Record, uint8_t Status,
                                      uint16_t PointType, bool Queue) {
    // Without a store the entry is dropped, not queued.
    if (MainRawHandler == nullptr)
        return;
    const TRawQueueEntry entry{NewRow, Record, Status, PointType};
    auto enqueue = [this](const TRawQueueEntry& e) {
        // Fixes that start no row replace each other while they wait. Only the
        // latest entry may be replaced: a fix put in place of an older one
        // would be written before the rows queued after it.
        if (!RawFeed.Queue.empty() && !e.NewRow) {
            TRawQueueEntry& latest = RawFeed.Queue.back();
            // Example: the queue ends with a no-row fix of point type 2 and status 1; a new no-row
            // fix with type 2 and status 1 only swaps in its record, while one with status 3 or
            // with NewRow set is appended.
            if (latest.PointType == e.PointType && latest.Status == e.Status && !latest.NewRow) {
                latest.Record = e.Record;
                return;
            }
        }
        RawFeed.Queue.push_back(e);
    };
    // A call made while a write is running, or one asked to queue, only enqueues; its entry is
    // written by the next call that finds WriteBusy clear.
    if (RawFeed.WriteBusy != 0 || Queue) {
        enqueue(entry);
        return;
    }
    RawFeed.WriteBusy = 1;
    // The guard clears WriteBusy on every exit, including the early returns and exceptions, so the
    // feed cannot stay blocked.
    const TScopeGuard notBusy([this] { RawFeed.WriteBusy = 0; });
    TFixedDataTableHandler* store = RawHandler();
    auto write = [&](const TRawQueueEntry& e) {
        if (store == nullptr) {
            DebugMessage("Exiting UpdateRawRecord because no MyRawDataHandler");
            return false;
        }
        return WriteEntry(*store, *DataModuleAg->TableRaw, e, "TableRaw");
    };
    // With nothing waiting, the entry skips the queue; otherwise it goes to the back first, so it
    // is written after the older entries.
    if (RawFeed.Queue.empty()) {
        if (!write(entry))
            return;
    } else {
        enqueue(entry);
        while (!RawFeed.Queue.empty()) {
            // The head is copied and popped only after a successful write, so a failed write
            // leaves it and everything behind it queued.
            const TRawQueueEntry head = RawFeed.Queue.front();
            if (!write(head))
                return;
            RawFeed.Queue.pop_front();
        }
    }
    // A pending flush runs only after all writes of this call succeeded; an early return above
    // leaves it pending.
    if (RawFeed.WriteToDiskPending != 0)
        DoWriteToDisk();
}

void TFormFlight_Bag::RecordMarkPoint(uint8_t Kind) {
    if (Instruments == nullptr || Instruments->Converter == nullptr)
        return; // nothing to mark from before the instruments exist
    TRawFeed& f = RawFeed;
    double t = Clock().GetGPSNow();
    // Marks are kept strictly increasing in time: MarkStepDays is 0.1 ms expressed in days, so a
    // mark at the same clock value t as the last one is stamped t + 0.1/86400000.
    if (f.LastMarkTime >= t)
        t = f.LastMarkTime + MarkStepDays; // two marks within one clock tick stay apart
    f.LastMarkTime = t;
    TCoordConvert& converter = *Instruments->Converter;
    // The converter is moved to the mark time, so the extrapolated position read below matches the
    // stamp.
    converter.Extrapolate(t);
    uint8_t status = 0;
    TRawRecord current;
    UpdateGPSStatus(status, current);
    f.MarkRecord.PositionTime = t;
    // With status 0 the mark keeps the position of the previous mark, because MarkRecord persists
    // in RawFeed; only the time and the deviations are refreshed.
    if (status != 0) {
        f.MarkRecord.Latitude = converter.ExtrapolatedPosition.Latitude;
        f.MarkRecord.Longitude = converter.ExtrapolatedPosition.Longitude;
        f.MarkRecord.Height = static_cast<float>(converter.ExtrapolatedPosition.Altitude);
    }
    f.MarkRecord.LatitudeSD = current.LatitudeSD;
    f.MarkRecord.LongitudeSD = current.LongitudeSD;
    f.MarkRecord.HeightSD = current.HeightSD;
    // Annotations ride in the deviation fields: a height code of 2 with a height deviation of 0.5
    // writes 2000.5, and nonzero latitude or longitude values replace those deviations outright.
    if (f.MarkAnnotation.HeightCode != 0)
        f.MarkRecord.HeightSD += f.MarkAnnotation.HeightCode * 1000.0;
    if (f.MarkAnnotation.LatitudeSD != 0)
        f.MarkRecord.LatitudeSD = static_cast<float>(f.MarkAnnotation.LatitudeSD);
    if (f.MarkAnnotation.LongitudeSD != 0)
        f.MarkRecord.LongitudeSD = static_cast<float>(f.MarkAnnotation.LongitudeSD);
    // The kind picks one of 16 bits, which is OR-ed with the current point type: Kind 3 gives 8 |
    // CurrentPointType, and Kind 19 also gives 8 because only the low four bits count.
    f.MarkPointType = static_cast<uint16_t>((1u << (Kind & 15u)) | CurrentPointType);
    const bool annotated = f.MarkAnnotation.HeightCode != 0 || f.MarkAnnotation.LatitudeSD != 0 ||
                           f.MarkAnnotation.LongitudeSD != 0;
    // An annotated mark opens its own row, while a plain one is written into the current row; the
    // current fix then always starts a new row after it.
    UpdateRawRecord(annotated, f.MarkRecord, status, f.MarkPointType, false);
    UpdateRawRecord(true, current, status, CurrentPointType, false);
}

void TFormFlight_Bag::fDataPostTimerCode() {
    // The destructor frees the data-post slot on every way out, including the rethrow in the catch
    // below.
    struct TReleaseSlot {
        TMasterTimer& Slots;
        ~TReleaseSlot() { Slots.SetSlotBusy(TMasterTimer::DataPostSlot, false); }
    } release{Timer()};
    try {
        if (Instruments != nullptr && Instruments->Accumulating) {
            // No flush while the aircraft is applying: the post waits 5 s more.
            Timer().SetSlotWindow(TMasterTimer::DataPostSlot,
                                  Clock().MakeTimeWindow(AccumulatingPostponeMs));
        } else {
            // Only the pending flag is set here; UpdateRawRecord calls DoWriteToDisk after its
            // next successful write.
            RawFeed.WriteToDiskPending = 1;
        }
    } catch (...) {
        ReRaise<EMainFormError>("fDataPostTimerCode");
    }
}

void TFormFlight_Bag::DoWriteToDisk() {
    // The flag is cleared before the flush, so a failing flush is not repeated after every later
    // write.
    RawFeed.WriteToDiskPending = 0;
    try {
        if (TFixedDataTableHandler* store = RawHandler())
            store->WriteDBtoDisk();
    } catch (...) {
        ReRaise<EMainFormError>("DoWriteToDisk");
    }
}

void TFormFlight_Bag::PostRawToJob(double Duration) {
    TFixedDataTableHandler* store = RawHandler();
    if (store == nullptr || DataModuleAg == nullptr)
        return;
    // The store gets the current customer and the task name with its job-name tag stripped, then
    // starts the job record for Duration; Posted records that this happened.
    store->SetCustomerID(DataModuleAg->CurrentCustomerID);
    std::string task;
    TDataModuleAg::StripJobNameTag(DataModuleAg->CurrentTaskName, task);
    store->SetTaskName(task);
    store->StartJobRawRecord(Duration);
    RawFeed.Posted = true;
}

void TFormFlight_Bag::RawHandlerStarted(TObject* Sender) {
    // The sender tells which store began its file check, and the matching live-object bit is set;
    // a sender matching neither store sets nothing.
    if (MainRawHandler != nullptr && Sender == MainRawHandler.get())
        Globals().LiveObjects |= loRawFileCheck;
    else if (BackupRawHandler != nullptr && Sender == BackupRawHandler.get())
        Globals().LiveObjects |= loBackupRawFileCheck;
}

// Notices bound during a rebuild from backup are accepted and ignored.
void TFormFlight_Bag::RawHandlerNotice(TObject*) {}
