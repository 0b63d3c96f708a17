// Raw job packs: the fixes recorded while a job was active, packed and
// compressed into the job tables JobRaw.db (one row per job start) and
// RawRec.db (the packed fixes).

#include "core/Diagnostics.h"
#include "core/EUserMessage.h"
#include "core/FieldSpec.h"
#include "core/FileHelpers.h"
#include "core/FileUtils.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TGPSClock.h"
#include "core/TLzMemoryStream.h"
#include "core/TSkyrowGlobals.h"
#include "core/Tlzrw1.h"
#include "platform/data/TField.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TClock.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>

namespace {

// Subfolder of baseFolder_ that holds JobRaw.db and RawRec.db. CollectRawForPeriod also builds the
// temporary fix table here when the folder exists, and falls back to baseFolder_ when it does not.
constexpr const char* kJobFolder = "JobRaw";
// Secondary index on Last_update_start. Jobs are walked in start order through it, and
// GiveNextStartOfJobRaw ranges over it to find the next start.
constexpr const char* kUpdateStartIndex = "update_start";
// Each fix takes exactly this many bytes in an uncompressed pack. BlobIsSound checks a
// decompressed blob against NumRecords times this size.
constexpr int kPackedSize = sizeof(TPackedRawRecord);
// Packs of an older layout that readers still accept.
constexpr int kOldPackedSize = 42;
// Caps IndexForSearch at 101 rounds, so a store that keeps failing to index cannot hold the search
// forever.
constexpr int kMaxIndexRounds = 101;
// TDateTime counts days, so one second is 1/86400 of a day. For example, 60 * kOneSecond is one
// minute and 6 * kOneSecond is six seconds.
constexpr double kOneSecond = 1.0 / 86400;

// Prefers the GPS clock when one is registered in the globals, otherwise falls back to the system
// clock.
TDateTime GPSNowOrClock() {
    TGPSClock* clock = Globals().GPSClock;
    return clock != nullptr ? clock->GetGPSNow() : Now();
}

// Creates the folder and the table only when the table file is missing. An existing table is left
// as it is, rows included.
void EnsureTable(TTable& table) {
    if (!table.Exists()) {
        ForceDirectories(table.DatabaseName());
        table.CreateTable();
    }
}

// Any pending insert or edit is cancelled before closing, so an unposted row is dropped rather
// than written. Every exception is swallowed, so this can run inside catch blocks and cleanup
// paths without replacing the error being handled. A null table is ignored.
void CloseQuietly(TTable* table) noexcept {
    if (table == nullptr) {
        return;
    }
    try {
        if (table->Active()) {
            table->Cancel();
        }
        table->Close();
    } catch (...) {
    }
}

} // namespace

// Builds the table objects lazily, once per handler. The field and index definitions only take
// effect when EnsureTable has to create a table. Only inactive tables are pointed at the job
// folder, so a table that is already open keeps its current folder.
void TFixedDataTableHandler::PrepareJobRawTables() {
    const std::string folder = baseFolder_ + "\\" + kJobFolder;
    if (!jobRaw_) {
        jobRaw_ = std::make_unique<TTable>(nullptr);
        jobRaw_->SetTableName("JobRaw.db");
        AddFieldsFromSpec(jobRaw_->FieldDefs(),
                          "CustID I, TaskName A 60, UnitName A 30, Pilot A 30, "
                          "Last_update_start T, Posted T, RawRecID I, NumRecords I");
        // The primary key is the five identity fields. A second StartJobRawRecord with the same
        // customer, task, unit, pilot and start time cannot be posted.
        jobRaw_->IndexDefs().Add("", "CustID;TaskName;UnitName;Pilot;Last_update_start",
                                 ixPrimary | ixUnique);
        jobRaw_->IndexDefs().Add(kUpdateStartIndex, "Last_update_start", 0);
    }
    if (!rawRec_) {
        rawRec_ = std::make_unique<TTable>(nullptr);
        rawRec_->SetTableName("RawRec.db");
        AddFieldsFromSpec(rawRec_->FieldDefs(), "ID I, RawData B");
        rawRec_->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    }
    // A temporary table supplied from outside is kept. Otherwise the handler creates one, owns it
    // in ownTempRaw_, and publishes it through TempRawTable.
    if (TempRawTable == nullptr) {
        ownTempRaw_ = std::make_unique<TTable>(nullptr);
        ownTempRaw_->SetTableName("RAWDATA.DB");
        AddFieldsFromSpec(ownTempRaw_->FieldDefs(),
                          "GPSNow T, Lati N, Longi N, Alti N, PointType I, LatiSD N, LongiSD N, "
                          "AltiSD N, Status I, Filled L");
        TempRawTable = ownTempRaw_.get();
    }
    if (!compressor_) {
        compressor_ = std::make_unique<Tlzrw1>(nullptr);
    }
    for (TTable* t : {jobRaw_.get(), rawRec_.get()}) {
        if (!t->Active()) {
            t->SetDatabaseName(folder);
        }
    }
}

// Appends one job row with its identity fields and start time. Posted, RawRecID and NumRecords are
// left null, and that null state is what makes PostRawDataToJobs and GrabRawForJob treat the row
// as still pending. The table is left closed and read-only. EUserMessage passes through unchanged,
// while other exceptions are wrapped in ERawDataError.
void TFixedDataTableHandler::StartJobRawRecord(TDateTime startTime) {
    try {
        PrepareJobRawTables();
        TTable& job = *jobRaw_;
        // The table is closed before its read-only flag is switched and it is reopened writable
        // for the append.
        job.Close();
        EnsureTable(job);
        job.SetReadOnly(false);
        job.Open();
        job.Append();
        job.FieldByName("CustID").SetAsInteger(customerID_);
        job.FieldByName("TaskName").SetAsString(taskName_);
        job.FieldByName("UnitName").SetAsString(Globals().CurrentUnitName);
        job.FieldByName("Pilot").SetAsString(Globals().CurrentPilotName);
        job.FieldByName("Last_update_start").SetAsDateTime(startTime);
        job.Post();
        job.Close();
        job.SetReadOnly(true);
    } catch (const EUserMessage&) {
        CloseQuietly(jobRaw_.get());
        throw;
    } catch (const Exception& e) {
        CloseQuietly(jobRaw_.get());
        throw ERawDataError("StartJobRawRecord in RawBack failed because: " + e.Message());
    }
}

// The index must hold every store before a search; whatever is still queued
// is indexed now (the file-check thread is stopped first).
void TFixedDataTableHandler::IndexForSearch() {
    // The background file check is stopped first, so only this loop drains the index stack while
    // the search is prepared.
    StopFileCheckThread();
    if (currentRecordNumber_ == 0) {
        currentRecordNumber_ = 1;
    }
    // The store currently being recorded is queued as well, so its newest entries are also in the
    // index.
    PushIndex(currentFileNumber_);
    // The loop ends when the stack is empty, when ThreadCheckRawTable reports true, or after
    // kMaxIndexRounds rounds. A failing round is only logged and the next round still runs.
    for (int round = 0; round < kMaxIndexRounds && !IndexStackEmpty(); ++round) {
        try {
            if (ThreadCheckRawTable(false)) {
                break;
            }
        } catch (const Exception& e) {
            DebugMessage(e.Message());
        }
    }
}

// Walks the job rows in start order. A pending row's end time is chosen as follows: if Posted is
// null, the next row's nonzero start is used, otherwise gpsNow; if only NumRecords is null, its
// own Posted time is used. The fixes up to that end are then packed. For example, unposted rows
// starting at 10:00 and 11:00 get ends of 11:00 and gpsNow. With verify set, already-posted blobs
// are checked and damage leads to RebuildJobRawFolder. Afterwards any row still pending, or empty,
// is stamped NumRecords -1 with Posted gpsNow so it is not taken up again.
void TFixedDataTableHandler::PostRawDataToJobs(TDateTime gpsNow, bool skipIndexing, bool verify) {
    try {
        PrepareJobRawTables();
    } catch (const Exception& e) {
        DebugMessage("PostRawDataToJobs: " + e.Message());
        return;
    }
    // With skipIndexing, storesIndexed_ is cleared, so a pending row is only posted if
    // IndexAllStores below sets the flag again.
    if (skipIndexing) {
        storesIndexed_ = false;
    } else {
        IndexForSearch();
    }
    // Set during verification when a blob is missing, unreadable or the wrong size. It is checked
    // once after the walk.
    folderDamaged_ = false;
    TTable& job = *jobRaw_;
    try {
        job.Close();
        // No JobRaw table means no job has been started, so there is nothing to post.
        if (!job.Exists()) {
            return;
        }
        job.SetReadOnly(false);
        job.SetIndexName(kUpdateStartIndex);
        job.Open();
        int posted = 0;
        for (job.First(); !job.Eof(); job.Next()) {
            const bool pending =
                job.FieldByName("NumRecords").IsNull() || job.FieldByName("Posted").IsNull();
            if (pending) {
                TDateTime end = gpsNow;
                if (job.FieldByName("Posted").IsNull()) {
                    // A bookmark lets the loop peek at the next row's start and then come back to
                    // the current row.
                    const TBookmark here = job.GetBookmark();
                    job.Next();
                    if (!job.Eof()) {
                        const TField& next = job.FieldByName("Last_update_start");
                        // A zero start is treated as missing, and gpsNow stays the end.
                        if (!next.IsNull() && next.AsDateTime() > 0) {
                            end = next.AsDateTime();
                        }
                    }
                    job.GotoBookmark(here);
                } else {
                    end = job.FieldByName("Posted").AsDateTime();
                }
                ShowMessageFmt(Translate(0, "Posting raw data to record:") + " %d", ++posted);
                IndexAllStores();
                if (!storesIndexed_) {
                    // Without a complete index the search would miss fixes:
                    // the row waits for a later posting.
                    continue;
                }
                // PostJobRawBlob writes to the row under the cursor, so the cursor must be back on
                // this job row at this point.
                PostJobRawBlob(end);
            } else if (job.FieldByName("NumRecords").AsInteger() == 0 &&
                       job.FieldByName("RawRecID").IsNull()) {
                if (OnJobRawNotice) {
                    OnJobRawNotice(this);
                }
            } else if (verify) {
                const int32_t records = job.FieldByName("NumRecords").AsInteger();
                try {
                    TTable& rec = *rawRec_;
                    rec.Close();
                    rec.SetReadOnly(true);
                    rec.SetIndexName("");
                    rec.Open();
                    const TField& id = job.FieldByName("RawRecID");
                    // A RawRecID that is null or has no RawRec row means the job's pack is lost.
                    // The job's fields are cleared and it is packed again up to its recorded
                    // Posted time. RawRec is closed first because PostJobRawBlob reopens it
                    // writable.
                    if (id.IsNull() || !rec.FindKey({id.AsInteger()})) {
                        rec.Close();
                        job.Edit();
                        job.FieldByName("RawRecID").Clear();
                        job.FieldByName("NumRecords").Clear();
                        job.Post();
                        PostJobRawBlob(job.FieldByName("Posted").AsDateTime());
                    } else {
                        // A blob whose unpacked size matches neither record layout marks the
                        // folder as damaged. Rebuilding is left until the walk is over.
                        if (!BlobIsSound(rec.FieldByName("RawData").AsString(), records)) {
                            folderDamaged_ = true;
                        }
                        rec.Close();
                    }
                } catch (const Exception&) {
                    // Any error reading RawRec ends the walk at once, with the folder marked for
                    // rebuilding.
                    folderDamaged_ = true;
                    break;
                }
            }
            const bool stillPending =
                job.FieldByName("NumRecords").IsNull() || job.FieldByName("Posted").IsNull();
            // A posted row with no records and no blob id counts as empty and is stamped like a
            // pending row. This means OnJobRawNotice fires only once for it.
            const bool empty = !stillPending && job.FieldByName("NumRecords").AsInteger() == 0 &&
                               job.FieldByName("RawRecID").IsNull();
            if (stillPending || empty) {
                job.Edit();
                job.FieldByName("NumRecords").SetAsInteger(-1);
                job.FieldByName("Posted").SetAsDateTime(gpsNow);
                job.Post();
            }
        }
    } catch (const Exception& e) {
        DebugMessage("PostRawDataToJobs: " + e.Message());
    }
    // RebuildJobRawFolder closes both tables itself. The CloseQuietly below then only restores the
    // resting state: closed, read-only and on the default index.
    if (folderDamaged_) {
        RebuildJobRawFolder();
    }
    CloseQuietly(&job);
    job.SetReadOnly(true);
    job.SetIndexName("");
}

// Indexes and flushes the stores first, then posts each unposted job row. When a customer and task
// are set, only that pair's rows are visited: each end comes from GiveNextStartOfJobRaw, and
// Posted times that run past it are pulled back. Otherwise every row is visited in start order.
// Returns how many rows were sent to PostJobRawBlob. Any failure closes the table and is re-raised
// as ERawBackError.
int TFixedDataTableHandler::GrabRawForJob() {
    try {
        PrepareJobRawTables();
        IndexForSearch();
        // This is true only if IndexForSearch drained the stack within its round limit. Posting
        // below goes ahead either way.
        storesIndexed_ = IndexStackEmpty();
        WriteDBtoDisk();
        TTable& job = *jobRaw_;
        job.Close();
        EnsureTable(job);
        job.SetReadOnly(false);
        job.SetIndexName("");
        job.Open();
        int count = 0;
        if (job.IsEmpty()) {
            job.Close();
            return 0;
        }
        if (customerID_ > 0 && !taskName_.empty()) {
            // The range covers the first two primary key fields, so every unit, pilot and start of
            // this customer and task falls inside it.
            job.SetRange({customerID_, taskName_}, {customerID_, taskName_});
            job.First();
            while (!job.Eof()) {
                const TField& start = job.FieldByName("Last_update_start");
                if (start.IsNull() || start.AsDateTime() == 0) {
                    // Delete leaves the cursor on the following row, so the loop continues without
                    // calling Next.
                    job.Delete();
                    continue;
                }
                const TDateTime end = GiveNextStartOfJobRaw(start.AsDateTime());
                const TField& posted = job.FieldByName("Posted");
                if (!posted.IsNull() && posted.AsDateTime() > end) {
                    job.Edit();
                    // A Posted time past the next start is pulled back to six seconds before it.
                    // For example, an end of 12:00:00 with Posted at 12:05 becomes 11:59:54.
                    job.FieldByName("Posted").SetAsDateTime(end - 6 * kOneSecond);
                    job.Post();
                } else if (posted.IsNull()) {
                    PostJobRawBlob(end);
                    ++count;
                }
                job.Next();
            }
            job.CancelRange();
        } else {
            job.SetIndexName(kUpdateStartIndex);
            for (job.First(); !job.Eof(); job.Next()) {
                if (!job.FieldByName("Posted").IsNull()) {
                    continue;
                }
                const TDateTime start = job.FieldByName("Last_update_start").AsDateTime();
                // Without a later start, the window is one day long, because TDateTime counts in
                // days.
                TDateTime end = start + 1;
                const TBookmark here = job.GetBookmark();
                job.Next();
                if (!job.Eof() && !job.FieldByName("Last_update_start").IsNull()) {
                    end = job.FieldByName("Last_update_start").AsDateTime();
                }
                job.GotoBookmark(here);
                PostJobRawBlob(end);
                ++count;
            }
        }
        CloseQuietly(&job);
        job.SetReadOnly(true);
        job.SetIndexName("");
        return count;
    } catch (...) {
        CloseQuietly(jobRaw_.get());
        ReRaise<ERawBackError>("GrabRawForJob");
    }
}

// Uses a second read-only handle on the same JobRaw table so the caller's cursor and range are not
// moved. Searches the start index from one minute after start up to now, over every job, whatever
// its customer. For example, with start 10:00 and later starts at 10:00:30 and 10:45, the 10:00:30
// start lies inside the minute and 10:45 is returned. When nothing is found, it returns the
// earlier of start plus one day and now.
TDateTime TFixedDataTableHandler::GiveNextStartOfJobRaw(TDateTime start) {
    try {
        const TDateTime now = GPSNowOrClock();
        TTable starts(nullptr);
        starts.SetDatabaseName(jobRaw_->DatabaseName());
        starts.SetTableName(jobRaw_->TableName());
        starts.SetReadOnly(true);
        starts.SetIndexName(kUpdateStartIndex);
        starts.Open();
        starts.SetRange({start + 60 * kOneSecond}, {now});
        starts.First();
        if (!starts.Eof()) {
            return starts.FieldByName("Last_update_start").AsDateTime();
        }
        return std::min(start + 1, now);
    } catch (...) {
        ReRaise<ERawBackError>("GiveNextStartOfJobRaw");
    }
}

// Needs jobRaw_ to be open for editing and positioned on the job row. Fixes up to endTime are
// packed, compressed, and appended to RawRec under the next free ID. The job row then receives
// that ID, the time of its last fix (or endTime when there were none) and the fix count. With no
// fixes, a RawRec row with a null blob and a count of 0 is still written. If storing fails, the
// folder is rebuilt and exactly one retry is made, guarded by retryingBlob_. A retry that fails
// again returns and leaves the job row as it was.
void TFixedDataTableHandler::PostJobRawBlob(TDateTime endTime) {
    TTable& job = *jobRaw_;
    TTable& rec = *rawRec_;
    TLzMemoryStream packed;
    int32_t count = 0;
    TDateTime last = endTime;
    const bool havePack = PackJobRawRecords(endTime, packed, count, last);
    const TDateTime postedTime = havePack ? last : endTime;
    int32_t id = -1;
    bool stored = false;
    try {
        rec.Close();
        EnsureTable(rec);
        rec.SetReadOnly(false);
        rec.SetIndexName("");
        rec.Open();
        rec.Last();
        // Last on the ID primary index gives the highest ID, and the new ID is one more than it.
        // For example, a last ID of 7 gives 8, and an empty table starts at 1.
        id = rec.IsEmpty() ? 1 : rec.FieldByName("ID").AsInteger() + 1;
        rec.Append();
        rec.FieldByName("ID").SetAsInteger(id);
        if (havePack) {
            TLzMemoryStream compressed;
            // Packing left the stream position at the end, so it is rewound before the compressor
            // reads from it.
            packed.SetPosition(0);
            compressor_->UseStream = true;
            compressor_->Threshold = 40;
            compressor_->CompressMode = TCompressMode::Fast;
            compressor_->InputStream = &packed;
            compressor_->OutputStream = &compressed;
            compressor_->Compress();
            rec.FieldByName("RawData").SetAsString(compressed.Bytes());
        }
        rec.Post();
        stored = true;
    } catch (const Exception& e) {
        DebugMessage("PostJobRawBlob: " + e.Message());
        CloseQuietly(&rec);
    }
    if (!stored) {
        if (retryingBlob_) {
            retryingBlob_ = false;
            return;
        }
        // The row's identity is read before the rebuild, because the rebuild empties and refills
        // JobRaw and loses the cursor.
        const int32_t custID = job.FieldByName("CustID").AsInteger();
        const std::string task = job.FieldByName("TaskName").AsString();
        const TVariant start = job.FieldByName("Last_update_start").Value();
        RebuildJobRawFolder();
        try {
            job.SetReadOnly(false);
            job.SetIndexName(kUpdateStartIndex);
            job.Open();
            // The locate uses only customer, task and start, so the first row matching those three
            // is the one retried.
            if (job.Locate("CustID;TaskName;Last_update_start", {custID, task, start})) {
                retryingBlob_ = true;
                PostJobRawBlob(endTime);
                retryingBlob_ = false;
            } else {
                // If the row is not found, the cursor is left on the first row and this job stays
                // unposted.
                job.First();
            }
        } catch (const Exception& e) {
            retryingBlob_ = false;
            DebugMessage("PostJobRawBlob: " + e.Message());
        }
        return;
    }
    // RawRec is closed before the job row is edited, so the new blob row is already posted when
    // the job refers to it.
    CloseQuietly(&rec);
    rec.SetReadOnly(true);
    job.Edit();
    job.FieldByName("RawRecID").SetAsInteger(id);
    job.FieldByName("Posted").SetAsDateTime(postedTime);
    job.FieldByName("NumRecords").SetAsInteger(count);
    job.Post();
}

// Gathers the fixes for the current job row into TempRawTable. A null or zero start falls back to
// the last day before endTime. Each row is then written as one fixed-size packed record. The table
// is ordered by time, so lastTime ends as the latest fix. Returns false with count 0 when no fixes
// were found or anything failed.
bool TFixedDataTableHandler::PackJobRawRecords(TDateTime endTime, TLzMemoryStream& stream,
                                               int32_t& count, TDateTime& lastTime) {
    ShowMessageFmt(Translate(0, "Retrieving flight data"));
    count = 0;
    TTable& temp = *TempRawTable;
    try {
        const TField& start = jobRaw_->FieldByName("Last_update_start");
        if (!start.IsNull() && start.AsDateTime() > 0) {
            CollectRawForPeriod(start.AsDateTime(), endTime);
        } else {
            CollectRawForPeriod(endTime - 1, endTime);
        }
        temp.Close();
        temp.SetIndexName("");
        temp.Open();
        temp.First();
        if (temp.Eof()) {
            temp.Close();
            return false;
        }
        // The stream is sized for every row up front and trimmed to the rows actually written. For
        // example, 250 rows take 250 * kPackedSize bytes.
        stream.SetSize(static_cast<int64_t>(temp.RecordCount()) * kPackedSize);
        stream.SetPosition(0);
        for (; !temp.Eof(); temp.Next()) {
            TPackedRawRecord packed{};
            PackRawRow(packed);
            stream.Write(&packed, kPackedSize);
            lastTime = packed.GPSNow;
            ++count;
        }
        stream.SetSize(static_cast<int64_t>(count) * kPackedSize);
        temp.Close();
        return true;
    } catch (const Exception& e) {
        DebugMessage("PackJobRawRecords: " + e.Message());
        CloseQuietly(&temp);
        count = 0;
        return false;
    }
}

// Reads the current TempRawTable row. Altitude and the two position deviations are narrowed to
// float, PointType to 16 bits and Status to 8 bits, so only values that fit those types come back
// unchanged when unpacked. Filled is not packed.
void TFixedDataTableHandler::PackRawRow(TPackedRawRecord& packed) const {
    const TTable& temp = *TempRawTable;
    packed.GPSNow = temp.FieldByName("GPSNow").AsDateTime();
    packed.Lati = temp.FieldByName("Lati").AsFloat();
    packed.Longi = temp.FieldByName("Longi").AsFloat();
    packed.Alti = static_cast<float>(temp.FieldByName("Alti").AsFloat());
    packed.PointType = static_cast<int16_t>(temp.FieldByName("PointType").AsInteger());
    packed.LatiSD = static_cast<float>(temp.FieldByName("LatiSD").AsFloat());
    packed.LongiSD = static_cast<float>(temp.FieldByName("LongiSD").AsFloat());
    packed.AltiSD = temp.FieldByName("AltiSD").AsFloat();
    packed.Status = static_cast<uint8_t>(temp.FieldByName("Status").AsInteger());
}

void TFixedDataTableHandler::CollectRawForPeriod(TDateTime fromTime, TDateTime toTime) {
    // An edit still pending on the live store is posted first, so the row being recorded is
    // included in the search.
    if (raw_ != nullptr && raw_->Active() && InEdit()) {
        raw_->Post();
    }
    TTable& temp = *TempRawTable;
    const std::string jobFolder = baseFolder_ + "\\" + kJobFolder;
    temp.Close();
    temp.SetDatabaseName(DirectoryExists(jobFolder) ? jobFolder : baseFolder_);
    if (temp.Exists()) {
        temp.EmptyTable();
    } else {
        temp.CreateTable();
    }

    int32_t last = 0;
    std::string highest;
    FindNextFolderNumber(baseFolder_, WorkFolderName, last, highest);
    ShowMessageFmt("%d %s", last, Translate(0, "tables to profile"));
    int32_t current = 0;
    // current stops at the lowest number below last whose folder is missing, or at last when none
    // is missing.
    while (current < last && DirectoryExists(StorePath(current))) {
        ++current;
    }
    while (!IndexStackEmpty() && ClockSet()) {
        ThreadCheckRawTable(false);
    }
    // This records whether indexing finished. A ClockSet of false stops the drain early and leaves
    // the flag false.
    storesIndexed_ = IndexStackEmpty();

    // Stores are searched from the one after current up to last, then from 0 up to current. For
    // example, with last 5 and current 2 the order is 3, 4, 5, 0, 1. The live store is searched
    // after all of them.
    std::vector<int32_t> order;
    for (int32_t k = current + 1; k <= last; ++k) {
        order.push_back(k);
    }
    for (int32_t k = 0; k < current; ++k) {
        order.push_back(k);
    }
    for (int32_t k : order) {
        ShowMessageFmt(Translate(0, "Searching table:") + " %d", k);
        if (!DirectoryExists(StorePath(k))) {
            continue;
        }
        try {
            PointRawAliasAt(StorePath(k));
            raw_->SetIndexName("");
            raw_->Open();
            CopyStoreRangeToTempRaw(k, StorePath(k), fromTime, toTime);
        } catch (const Exception& e) {
            DebugMessage(Format("Searching raw table %d failed: %s", k, e.Message()));
        }
        CancelQuietly(*raw_);
    }
    PointRawAliasAt(StorePath(-1));
    raw_->SetIndexName("");
    raw_->Open();
    ShowMessageFmt(Translate(0, "Searching current raw table"));
    CopyStoreRangeToTempRaw(-1, StorePath(-1), fromTime, toTime);
    // Rows arrive store by store, so they are sorted by time before PackJobRawRecords reads
    // lastTime from the final row.
    OrderTempRawByTime();
    ResumeCurrentRow();
}

// Needs raw_ to be open on the given store. The live store, numbered -1, is looked up in the index
// under currentFileNumber_. Rows are copied only if an index entry for that number overlaps the
// window, meaning the entry starts inside (fromTime, toTime] or starts at or before fromTime and
// ends after it. For example, with a window of 10:00 to 11:00, a span of 09:30 to 10:15 overlaps
// and a span of 11:30 to 12:00 does not. Without rawIndex_, nothing is copied.
void TFixedDataTableHandler::CopyStoreRangeToTempRaw(int32_t number, const std::string& folder,
                                                     TDateTime fromTime, TDateTime toTime) {
    (void)folder;
    const int32_t indexed = number < 0 ? static_cast<int32_t>(currentFileNumber_) : number;
    if (!rawIndex_) {
        return;
    }
    bool overlaps = false;
    rawIndex_->Close();
    rawIndex_->SetDatabaseName(baseFolder_);
    rawIndex_->SetReadOnly(true);
    rawIndex_->Open();
    for (rawIndex_->First(); !rawIndex_->Eof() && !overlaps; rawIndex_->Next()) {
        if (rawIndex_->FieldByName("FileNumber").AsInteger() != indexed) {
            continue;
        }
        const TDateTime from = rawIndex_->FieldByName("FromGPSNow").AsDateTime();
        const TDateTime to = rawIndex_->FieldByName("ToGPSNow").AsDateTime();
        overlaps = (from > fromTime && from <= toTime) || (from <= fromTime && to > fromTime);
    }
    rawIndex_->Close();
    // The index table is left closed but writable for its other users.
    rawIndex_->SetReadOnly(false);
    if (!overlaps) {
        return;
    }
    TTable& temp = *TempRawTable;
    temp.Open();
    // Columns are paired by field name, so fields that exist in only one of the two tables are
    // skipped.
    std::vector<std::pair<int, int>> columns; // temp field, store field
    for (int i = 0; i < temp.FieldCount(); ++i) {
        if (TField* source = raw_->FindField(temp.Fields(i).FieldName())) {
            columns.emplace_back(i, source->Index());
        }
    }
    for (raw_->First(); !raw_->Eof(); raw_->Next()) {
        const TField& time = raw_->FieldByName("GPSNow");
        // Both window ends are exclusive. A fix stamped exactly at fromTime or toTime is not
        // copied.
        if (time.IsNull() || !(time.AsDateTime() > fromTime && time.AsDateTime() < toTime)) {
            continue;
        }
        temp.Append();
        for (const auto& [to, from] : columns) {
            temp.Fields(to).Assign(raw_->Fields(from));
        }
        temp.Post();
    }
    temp.Close();
}

// Reads every row into memory, sorts them by GPSNow and rewrites the table. The stable sort keeps
// rows with equal times in the order they were collected. Errors are logged and the table is
// closed either way.
void TFixedDataTableHandler::OrderTempRawByTime() {
    TTable& temp = *TempRawTable;
    try {
        temp.Open();
        std::vector<std::vector<TVariant>> rows;
        for (temp.First(); !temp.Eof(); temp.Next()) {
            std::vector<TVariant> row;
            for (int i = 0; i < temp.FieldCount(); ++i) {
                row.push_back(temp.Fields(i).Value());
            }
            rows.push_back(std::move(row));
        }
        const int time = temp.FieldByName("GPSNow").Index();
        if (!rows.empty()) {
            std::stable_sort(rows.begin(), rows.end(), [time](const auto& a, const auto& b) {
                return a[time].AsFloat() < b[time].AsFloat();
            });
            ShowMessageFmt("re-ordering %d found records", static_cast<int>(rows.size()));
            temp.EmptyTable();
            for (const auto& row : rows) {
                temp.AppendRecord(row);
            }
        }
    } catch (const Exception& e) {
        DebugMessage("Ordering the gathered fixes failed: " + e.Message());
    }
    CloseQuietly(&temp);
}

// The blob is sound if it unpacks to exactly NumRecords times either record size. For example, 10
// records must unpack to 10 * kPackedSize bytes or to 420 bytes. Any decompression error counts as
// unsound.
bool TFixedDataTableHandler::BlobIsSound(const std::string& blob, int32_t numRecords) const {
    try {
        TLzMemoryStream in(blob), out;
        Tlzrw1 lz(nullptr);
        lz.UseStream = true;
        lz.InputStream = &in;
        lz.OutputStream = &out;
        const int64_t size = lz.Decompress();
        return size == int64_t{numRecords} * kPackedSize ||
               size == int64_t{numRecords} * kOldPackedSize;
    } catch (const Exception&) {
        return false;
    }
}

// Copies a blob from the copied RawRec.db into the new row and tests it. A
// blob that is missing or does not unpack to its record count is not kept;
// the caller then has the job's fixes posted again from the ring.
bool TFixedDataTableHandler::CopyAndTestBlob(TTable& copiedRawRec, int32_t rawRecID,
                                             int32_t numRecords) {
    TTable& rec = *rawRec_;
    if (!copiedRawRec.FindKey({rawRecID})) {
        rec.Post();
        return false;
    }
    const std::string blob = copiedRawRec.FieldByName("RawData").AsString();
    rec.FieldByName("RawData").SetAsString(blob);
    rec.Post();
    if (BlobIsSound(blob, numRecords)) {
        return true;
    }
    // The row was posted before the test, so an unsound blob is removed with a second edit.
    rec.Edit();
    rec.FieldByName("RawData").Clear();
    rec.Post();
    return false;
}

// Copies the whole job folder to the first free numbered name and reads the copies read-only. The
// live tables are emptied, or deleted and recreated if emptying fails, and every job row is then
// copied back by field name. A job with RawRecID above 0 gets its RawRec row back under the same
// ID, with its blob only if that blob is found and sound. Otherwise its Posted is cleared, so a
// later posting packs it again. The numbered copy is left on disk.
void TFixedDataTableHandler::RebuildJobRawFolder() {
    CloseQuietly(rawRec_.get());
    CloseQuietly(jobRaw_.get());
    const std::string folder = baseFolder_ + "\\" + kJobFolder;
    int copyNumber = 0;
    // For example, if JobRaw0 and JobRaw1 exist, the copy goes to JobRaw2.
    while (DirectoryExists(folder + std::to_string(copyNumber))) {
        ++copyNumber;
    }
    const std::string copy = folder + std::to_string(copyNumber);
    TTable copiedJob(nullptr), copiedRec(nullptr);
    try {
        CopyFolder(folder, copy);
        copiedJob.SetDatabaseName(copy);
        copiedJob.SetTableName(jobRaw_->TableName());
        copiedJob.SetReadOnly(true);
        copiedRec.SetDatabaseName(copy);
        copiedRec.SetTableName(rawRec_->TableName());
        copiedRec.SetReadOnly(true);
        copiedJob.Open();
        copiedRec.Open();
        // The start-time index is used only if the copy carries it, so jobs are replayed in start
        // order whenever possible.
        if (copiedJob.IndexDefs().Find(kUpdateStartIndex) != nullptr) {
            copiedJob.SetIndexName(kUpdateStartIndex);
        }
        // Only once the copies read back are the live tables emptied.
        for (TTable* t : {jobRaw_.get(), rawRec_.get()}) {
            t->SetReadOnly(false);
            t->SetIndexName("");
            try {
                t->EmptyTable();
            } catch (const Exception&) {
                DeleteMatchingFiles(t->DatabaseName() + "\\" + ChangeFileExt(t->TableName(), ".*"));
                t->CreateTable();
            }
            t->Open();
        }
        TTable& job = *jobRaw_;
        TTable& rec = *rawRec_;
        for (copiedJob.First(); !copiedJob.Eof(); copiedJob.Next()) {
            job.Append();
            for (int i = 0; i < job.FieldCount(); ++i) {
                if (TField* old = copiedJob.FindField(job.Fields(i).FieldName())) {
                    job.Fields(i).Assign(*old);
                }
            }
            const int32_t rawRecID = job.FieldByName("RawRecID").AsInteger();
            const int32_t records = job.FieldByName("NumRecords").AsInteger();
            if (rawRecID > 0) {
                bool kept = false;
                try {
                    rec.Append();
                    rec.FieldByName("ID").SetAsInteger(rawRecID);
                    // A count of 0, or -1 on a stamped row, gives no bytes. Such a row keeps its
                    // ID with no blob and counts as kept.
                    if (int64_t{records} * kPackedSize > 0) {
                        kept = CopyAndTestBlob(copiedRec, rawRecID, records);
                    } else {
                        rec.Post();
                        kept = true;
                    }
                } catch (const Exception&) {
                    // A failed append is cancelled. kept stays false, so the job's Posted is
                    // cleared below.
                    try {
                        rec.Cancel();
                    } catch (...) {
                    }
                }
                if (!kept) {
                    job.FieldByName("Posted").Clear();
                }
            }
            job.Post();
        }
    } catch (const Exception& e) {
        DebugMessage("RebuildJobRawFolder: " + e.Message());
    }
    CloseQuietly(&copiedJob);
    CloseQuietly(&copiedRec);
    CloseQuietly(jobRaw_.get());
    CloseQuietly(rawRec_.get());
}
