/*
 * Declares the job database's table components with their field lists, then points each one at its
 * folder through SetDataFolders, which must run before any table is opened because the database
 * names are set only there. ApplyOneTimeUpdates reads update IDs from updates.db in the data root.
 * It runs each ID not yet listed in the same-named table in a fixed folder, then records it there.
 * FetchTranslations loads translation.db into a sorted set; LookupTranslation answers from that
 * set and appends each unknown text to the table without an output. The create handler resets the
 * current job's customer ID, name and alias, which are plain fields.
 */
#include "core/TDataModuleAg.h"

#include "core/DeclareTable.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/FileHelpers.h"
#include "core/FileUtils.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TSkyrowGlobals.h"
#include "platform/data/TBatchMove.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"

#include <tuple>

namespace {

// Where each table lies: below the data root (a folder starting with '\'),
// on a fixed folder, or nowhere yet ("": set by its user).
struct TTablePlace {
    // Pointer to the table member, so one static list serves whichever module instance calls
    // SetDataFolders.
    TTable* TDataModuleAg::*Member;
    const char* Folder;
};

// SetDataFolders takes this as a whole path because it does not start with '\', so the record of
// update IDs already run stays in one place whatever the data root is.
constexpr const char* kInternalUpdatesFolder = "c:\\Kestrix";

// Five characters "!xxx!" end a tagged job name.
constexpr size_t kTagLength = 5;

} // namespace

// Records of length 3 sort before any of length 4. Equal lengths then compare context, then text.
// Output takes no part, so two rows differing only in output count as the same key.
bool TTranslationRecord::operator<(const TTranslationRecord& other) const {
    if (InLength != other.InLength) {
        return InLength < other.InLength;
    }
    if (Context != other.Context) {
        return Context < other.Context;
    }
    return Input < other.Input;
}

// Several components share RAWDATA.DB with different field orders; raw holds their common fields
// and is joined after or before the row-specific ones.
TDataModuleAg::TDataModuleAg(TComponent* owner) : TComponent(owner) {
    const char* raw = "Lati N, Longi N, Alti N, PointType I, LatiSD N, LongiSD N, AltiSD N, "
                      "Status I, Filled L";
    TableTempRaw =
        DeclareTable(this, "TableTempRaw", "RAWDATA.DB",
                     "GPSNow T, Lati N, Longi N, Alti N, PointType I, LatiSD N, LongiSD N, "
                     "AltiSD N, Status I, Filled L");
    TableRaw = DeclareTable(this, "TableRaw", "RAWDATA.DB",
                            (std::string(raw) + ", RawID I, GPSNow T").c_str());
    // Opened exclusively, as are TableRawDup and TableLaserData below.
    TableRaw->SetExclusive(true);
    TableRawProfile =
        DeclareTable(this, "TableRawProfile", "RAWDATA.DB",
                     "GPSNow T, Lati N, Longi N, PointType I, Alti N, LatiSD N, LongiSD N, "
                     "AltiSD N, Status I, Filled L, FileNumber I, RawID I");
    TableUnitXref = DeclareTable(this, "TableUnitXref", "XREF.DB",
                                 "Token N required, UnitId I, UnitCust A 60, PCCust A 60");
    TableUnitName = DeclareTable(this, "TableUnitName", "UNITNAME.DB", "Name A 30 required");
    TableCustomers = DeclareTable(this, "TableCustomers", "CUSTS.DB", "ID I, Name A 60");
    TableTasks = DeclareTable(
        this, "TableTasks", "TASKS.DB",
        "CustomerID I, TaskName A 60, TaskImage B, ProgressImage B, TaskImageIsCurrent L, "
        "LastPointSprayedX I, LastPointSprayedY I, LastUpdated T, BaselineStartLati N, "
        "BaselineStartLongi N, BaselineEndLati N, BaselineEndLongi N, Completed L, FldImgLeft I, "
        "FldImgRight I, FldImgVtop I, FldImgVbottom I, PixelsPerSwath I, MetersPerSwath N, "
        "SprayedImage B, HasASprayedImage L, StartTimeOfApp T, AreaSprayed N, TotalArea N, "
        "LineB I, LineC I, Pattern I, OriginSwath I, LastTargetLine I, PolyAreaGroupSubIndex I, "
        "PolyAreaName A 30, TaskNameAlias A 60");
    TableNavPoint =
        DeclareTable(this, "TableNavPoint", "FLDNAVPT.DB",
                     "CustomerID I, TaskName A 60, Name A 30 required, Lati N, Longi N, "
                     "Alti N");
    TableTempVert = DeclareTable(this, "TableTempVert", "tempvert.db",
                                 "VertexID I, X N, Y N, Z N, StartPt L, EndPt L, Included L");
    TableInstructions =
        DeclareTable(this, "TableInstructions", "INSTRUCT.DB",
                     "Unit I, Order I, Instruction I, ConditionLow I, ConditionHigh I, "
                     "Param1 A 60, Param2 A 60, Param3 A 60");
    TableGoodArea = DeclareTable(this, "TableGoodArea", "GOODAREA.DB",
                                 "CustomerID I, AreaGroupName A 30, Included I, GoodAreaID I, "
                                 "Layer A 60, NumberVertices I, SubGroupIndex I, Signature A 8, "
                                 "Source I, RingArea N, RingPerimeter N");
    TableGoodVertices = DeclareTable(this, "TableGoodVertices", "GOODVERT.DB",
                                     "GoodAreaID I, VertexID I, X N, Y N, Z N");
    TableBMP = DeclareTable(this, "TableBMP", "BMPS.DB", "X I, Y I, BMP B");
    TableBMPOver = DeclareTable(this, "TableBMPOver", "BMPOVER.DB", "X I, Y I, BMP B");
    TableRawDup = DeclareTable(this, "TableRawDup", "RAWDATA.DB",
                               (std::string("RawId I required, GpsNow T, ") + raw).c_str());
    TableRawDup->SetExclusive(true);
    TableLaserData = DeclareTable(this, "TableLaserData", "LASRDATA.DB",
                                  "RecordID I, LaserRange N, Filled L, GPSNow T");
    TableLaserData->SetExclusive(true);
    TableTaskQueue = DeclareTable(
        this, "TableTaskQueue", "TSKQUEUE.DB",
        "ID I, TransactionType S, CustomerID I, CustomerName A 60, TaskName A 60, "
        "TaskNameAlias A 60, LastPointSprayedX I, LastPointSprayedY I, LastUpdated T, "
        "BaselineStartLati N, BaselineStartLongi N, BaselineEndLati N, BaselineEndLongi N, "
        "Completed L, FldImgLeft I, FldImgRight I, FldImgVtop I, FldImgVbottom I, "
        "PixelsPerSwath I, MetersPerSwath N, HasASprayedImage L, StartTimeOfApp T, AreaSprayed N, "
        "TotalArea N, IsRLE L, PolyAreaName A 30, PolyAreaGroupSubIndex I, LineB I, LineC I, "
        "LastTargetLine I, Pattern I, OriginSwath I");
    // Both update tables name updates.db; SetDataFolders tells them apart, putting the card's
    // read-only copy in the data root and the record of runs in the fixed internal folder.
    TableUpdates = DeclareTable(this, "TableUpdates", "updates.db", "ID I");
    TableUpdates->SetReadOnly(true);
    TableInternalUpdates = DeclareTable(this, "TableInternalUpdates", "updates.db", "ID I");
    // CreateInternalUpdates builds this primary unique index on ID, and FindKey in
    // ApplyOneTimeUpdates searches it once the index name is cleared.
    TableInternalUpdates->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    TableRawIndex = DeclareTable(this, "TableRawIndex", "RawIndex.db",
                                 "FromGPSNow T, ToGPSNow T, FileNumber I, FromRawID I, ToRawID I");
    TableReccyPoint = DeclareTable(this, "TableReccyPoint", "Attribs.db",
                                   "GPSNow T, ReccyID I, Lati N, Longi N, Alti N, GPS_Status I, "
                                   "Species I, RedTopCount I, FaderCount I, InfestSize N");
    TableReccyJobs = DeclareTable(this, "TableReccyJobs", "JobAttribs.DB",
                                  "CustID I, JobName A 60, NowStart T, NowStop T, ReccyIDStart I, "
                                  "ReccyIDStop I");
    TableReccyPoly =
        DeclareTable(this, "TableReccyPoly", "PolyAttribs.DB",
                     "GPSNowStart T, GoodAreaID I, ReccyID I, GPS_Status I, Species I, "
                     "SeverityCode I, GPSNowEnd T, AreaSqMeters N");
    TableRawX = DeclareTable(this, "TableRawX", "RawBytes.db",
                             "GPSNow T, Filled L, SourceID S, Lengths S, DataStream Y 255");
    TableTranslation = DeclareTable(this, "TableTranslation", "translation.db",
                                    "LanguageID I, Context I, InLength I, Instring A 200, "
                                    "OutString A 200");
    TableAssignedLines =
        DeclareTable(this, "TableAssignedLines", "AssignedLines.DB",
                     "CustID I, AreaName A 60, SplineID I, LineName A, ScanWidth N, "
                     "AOG N, AverageGroundAlti N");
    TableAssignedSplines =
        DeclareTable(this, "TableAssignedSplines", "AssignedSplines.db",
                     "SplineID I, PairNo I, StartLati N, StartLongi N, StartAlti N, "
                     "EndLati N, EndLongi N, EndAlti N");
    BatchMove1 = TComponent::CreateOwned<TBatchMove>(this);
    BatchMove1->SetName("BatchMove1");
    // Runs after every table exists, so the current-job fields start at customer -1 with empty
    // names.
    DataModuleAgCreate(this);
}

TDataModuleAg::~TDataModuleAg() {
    DataModuleAgDestroy(this);
}

void TDataModuleAg::DataModuleAgCreate(TObject*) {
    CurrentCustomerID = -1;
    CurrentTaskName.clear();
    CurrentTaskNameAlias.clear();
}

void TDataModuleAg::DataModuleAgDestroy(TObject*) {
    // Only the translation set is released here; the components are owned by the module.
    translations_.clear();
}

void TDataModuleAg::SetDataFolders(const std::string& root) {
    DataFolder = root;
    static const TTablePlace kPlaces[] = {
        {&TDataModuleAg::TableTempRaw, "\\JobRaw"},
        {&TDataModuleAg::TableRaw, "\\Raw"},
        {&TDataModuleAg::TableRawProfile, "\\Profile"},
        {&TDataModuleAg::TableUnitXref, "\\XRef"},
        {&TDataModuleAg::TableUnitName, "\\XRef"},
        {&TDataModuleAg::TableCustomers, "\\Cust"},
        {&TDataModuleAg::TableTasks, "\\Job"},
        {&TDataModuleAg::TableNavPoint, "\\Nav"},
        {&TDataModuleAg::TableTempVert, "\\Poly"},
        {&TDataModuleAg::TableInstructions, "\\Instruct"},
        {&TDataModuleAg::TableGoodArea, "\\poly"},
        {&TDataModuleAg::TableGoodVertices, "\\poly"},
        {&TDataModuleAg::TableBMP, "\\poly"},
        {&TDataModuleAg::TableBMPOver, "\\poly"},
        {&TDataModuleAg::TableLaserData, "\\laser"},
        {&TDataModuleAg::TableTaskQueue, BackupStoreRoot},
        {&TDataModuleAg::TableUpdates, "\\"},
        {&TDataModuleAg::TableInternalUpdates, kInternalUpdatesFolder},
        {&TDataModuleAg::TableRawIndex, "\\"},
        {&TDataModuleAg::TableReccyPoint, "\\reccy"},
        {&TDataModuleAg::TableReccyJobs, "\\reccy"},
        {&TDataModuleAg::TableReccyPoly, "\\reccy"},
        {&TDataModuleAg::TableTranslation, "\\"},
        {&TDataModuleAg::TableAssignedLines, "\\job"},
        {&TDataModuleAg::TableAssignedSplines, "\\job"},
    };
    // Example with root "D:\data": "\Raw" gives "D:\data\Raw", "\" gives "D:\data", and the
    // internal updates folder is taken unchanged.
    for (const TTablePlace& place : kPlaces) {
        TTable* table = this->*place.Member;
        // Closed before its folder changes, so the next Open uses the new one.
        table->Close();
        const std::string folder = place.Folder;
        if (folder == "\\") {
            table->SetDatabaseName(root);
        } else if (folder.front() == '\\') {
            table->SetDatabaseName(root + folder);
        } else {
            table->SetDatabaseName(folder);
        }
    }
}

bool TDataModuleAg::CreateInternalUpdates() {
    TTable& table = *TableInternalUpdates;
    try {
        table.CreateTable();
        return true;
    } catch (const Exception&) {
        // Removes every updates.* file in the internal folder, so the next start finds no table
        // and tries to create it again.
        DeleteMatchingFiles(table.DatabaseName() + "\\updates.*");
        return false;
    }
}

void TDataModuleAg::ApplyOneTimeUpdates() {
    TTable& card = *TableUpdates;
    TTable& internal = *TableInternalUpdates;
    try {
        // No updates.db in the data root means nothing to apply. These early returns come before
        // either table is opened, so skipping the closes below leaves nothing open.
        if (!FileExists(DataFolder + "\\updates.db")) {
            return;
        }
        ForceDirectories(kInternalUpdatesFolder);
        // Creates the record table on first use; if that fails, every update waits for the next
        // start.
        if (!internal.Exists() && !CreateInternalUpdates()) {
            return;
        }
        // An empty index name selects the primary index on ID, which FindKey needs.
        internal.SetIndexName("");
        internal.Open();
        card.Open();
        for (card.First(); !card.Eof(); card.Next()) {
            const TField& id = card.FieldByName("ID");
            // Null IDs and IDs already recorded are skipped, so each ID runs at most once across
            // starts.
            if (id.IsNull() || internal.FindKey({id.AsInteger()})) {
                continue;
            }
            // RunOneTimeUpdate catches its own exceptions, so the ID is appended even when a copy
            // inside it failed; only an exception from the tables stops the loop.
            RunOneTimeUpdate(id.AsInteger());
            internal.AppendRecord({id.AsInteger()});
        }
    } catch (const Exception&) {
        // Updates that did not run stay unrecorded and run at the next start.
    }
    card.Close();
    internal.Close();
}

void TDataModuleAg::RunOneTimeUpdate(int32_t id) {
    // Only update 1 has work; any other ID does nothing but is still recorded by the caller.
    if (id != 1) {
        return;
    }
    try {
        // The driver is copied only when the system folder lacks it; system.ini is copied whenever
        // its source exists, with no check for an existing target.
        if (FileExists("D:\\temp\\nomouse.drv") &&
            !FileExists("C:\\windows\\system\\nomouse.drv")) {
            CopyFileIfNewer("D:\\temp\\nomouse.drv", "C:\\windows\\system\\nomouse.drv");
        }
        if (FileExists("D:\\temp\\system.ini")) {
            CopyFileByBlocks("D:\\temp\\system.ini", "C:\\windows\\system.ini");
        }
    } catch (const Exception&) {
    }
}

void TDataModuleAg::ReOpenTask(int32_t customerID, const std::string& taskName) {
    TTable& tasks = *TableTasks;
    try {
        // Looks the row up by customer ID and task name on the primary index; on success the table
        // stays open with the cursor on that row.
        tasks.SetIndexName("");
        tasks.Open();
        if (!tasks.FindKey({customerID, taskName})) {
            // Closed before raising, so a lost task leaves the table shut; the catch below hands
            // this and any other failure to ReRaise with the method's name.
            tasks.Close();
            throw EFormDataError(Format("CustID %d: Job %s: has been lost.", customerID, taskName));
        }
    } catch (...) {
        ReRaise<EFormDataError>("ReOpenTask");
    }
}

void TDataModuleAg::InitJobBackupQueue() {
    TTable& queue = *TableTaskQueue;
    try {
        queue.Open();
        // Pads with placeholder rows (ID 0, customer -1) up to JobBackupQueueSize. With 497 rows
        // three are appended; with 500 or more, none are.
        while (queue.RecordCount() < JobBackupQueueSize) {
            queue.Append();
            queue.FieldByName("ID").SetAsInteger(0);
            queue.FieldByName("CustomerID").SetAsInteger(-1);
            queue.Post();
        }
        queue.Close();
    } catch (const Exception& e) {
        // Cancels a half-built append and closes the table. Errors from this cleanup are
        // swallowed, so the original message is the one logged.
        try {
            queue.Cancel();
            queue.Close();
        } catch (const Exception&) {
        }
        const std::string cause = "Job Backup Init Failure: " + e.Message();
        LogException(&e, cause);
        FatalError(Translate(0, "Failed to load new backup job record. Contact Kestrix!!!"), cause);
    }
}

bool TDataModuleAg::FetchTranslations() {
    // Cleared first, so after a failure the set holds only the rows read before the error.
    translations_.clear();
    TTable& table = *TableTranslation;
    bool loaded = false;
    try {
        table.SetIndexName("");
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            if (table.FieldByName("LanguageID").AsInteger() != LanguageNumber) {
                continue;
            }
            TTranslationRecord entry;
            entry.Input = table.FieldByName("Instring").AsString();
            entry.Output = table.FieldByName("OutString").AsString();
            // Lengths come from the strings read, not from the table's InLength column, so they
            // always match the text in the key.
            entry.InLength = static_cast<uint8_t>(entry.Input.size());
            entry.OutLength = static_cast<uint8_t>(entry.Output.size());
            entry.Context = static_cast<uint8_t>(table.FieldByName("Context").AsInteger());
            // A row with the same length, context and input as one already loaded is dropped and
            // reported; the first one read wins.
            if (!translations_.insert(entry).second) {
                DebugMessage(Format(
                    "Duplicate translation record: context: %d,inlength: %d, input: %s, output:%s",
                    entry.Context, entry.InLength, entry.Input, entry.Output));
            }
        }
        // Set only when the whole table was read; the table is closed on both paths.
        loaded = true;
    } catch (const Exception& e) {
        DebugMessage(
            Format("Error loading translations: %.200s:%s", e.Message(), "FetchTranslations"));
    }
    table.Close();
    return loaded;
}

void TDataModuleAg::LookupTranslation(uint8_t context, const std::string& text,
                                      std::string& result) {
    // Empty text returns at once and leaves result as the caller passed it.
    if (text.empty()) {
        return;
    }
    result.clear();
    TTranslationRecord key;
    key.Context = context;
    key.InLength = static_cast<uint8_t>(text.size());
    key.Input = text;
    // The set never holds keys over 255 characters, since the length would not fit InLength;
    // longer texts go to the throw below and come back unchanged.
    if (text.size() <= 255) {
        auto found = translations_.find(key);
        if (found != translations_.end()) {
            // An entry with no output, such as one collected by this method, returns the text
            // itself.
            result = found->OutLength > 0 ? found->Output : text;
            return;
        }
    }
    TTable& table = *TableTranslation;
    try {
        if (text.size() > 255) {
            throw Exception("Translation text longer than 255 characters");
        }
        // An unknown text is appended with its language, context and length but no OutString,
        // collecting it for later translation.
        table.Open();
        table.Append();
        table.FieldByName("LanguageID").SetAsInteger(LanguageNumber);
        table.FieldByName("Context").SetAsInteger(context);
        table.FieldByName("InLength").SetAsInteger(static_cast<int>(text.size()));
        table.FieldByName("Instring").SetAsString(text);
        table.Post();
        // The key, without output, joins the set, so the next lookup of the same text hits it and
        // writes no second row.
        translations_.insert(key);
    } catch (const Exception&) {
        try {
            // Drops the pending append; a failure to cancel is swallowed so the text is still
            // returned.
            table.Cancel();
        } catch (const Exception&) {
        }
    }
    // A text that cannot be looked up or collected is shown as it is.
    result = text;
    table.Close();
}

void TDataModuleAg::StripJobNameTag(const std::string& name, std::string& result) {
    const size_t n = name.size();
    // Example: "Field1!abc!" has 11 characters with '!' at positions 10 and 6, so result is
    // "Field1". A five-character "!abc!" becomes empty, and "Field1!" is copied unchanged.
    if (n >= kTagLength && name[n - 1] == '!' && name[n - kTagLength] == '!') {
        result = name.substr(0, n - kTagLength);
    } else {
        result = name;
    }
}

void TDataModuleAg::GetJobDisplayName(std::string& result) const {
    // An empty alias falls back to the task name.
    result = CurrentTaskNameAlias.empty() ? CurrentTaskName : CurrentTaskNameAlias;
}
