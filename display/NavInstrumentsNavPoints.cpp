// The instrument manager's list of nav points offered for selection.

#include "core/OperatorText.h"
#include "core/TDataModuleAg.h"
#include "core/TSkyrowGlobals.h"
#include "display/TNavInstruments.h"
#include "platform/data/TDataSet.h"
#include "platform/data/TField.h"
#include "platform/data/TVariant.h"
#include "platform/paradox/TTable.h"

namespace {

// The CaptionIndex given to a record whose row has no latitude, in place of its caption's
// position.
constexpr int32_t NoLatitudeCaption = -5;
// The customer key of the first range read: points offered to every customer.
constexpr int32_t AllCustomers = -1;
constexpr const char* AllJobsTask = "ALL JOBS";

bool JobStarting() {
    const uint8_t state = Globals().JobState;
    return state >= 1 && state <= 3;
}

// Names longer than MaxName are cut; shorter ones are unchanged.
std::string CutName(const std::string& name) {
    return name.substr(0, TNavPointRecord::MaxName);
}

// Closes the table however the reading ends.
struct TTableCloser {
    TDataSet& Table;
    ~TTableCloser() {
        try {
            // The range is cancelled before the table is closed, and any error from either is
            // dropped.
            Table.CancelRange();
            Table.Close();
        } catch (...) {
            // The reading's own error, if any, is the one to report.
        }
    }
};

} // namespace

void TNavInstruments::ClearNavPointList() {
    NavPointCaptions.clear();
    NavPointList.clear();
}

// The caption keeps the full name while the record holds the cut one. CaptionIndex records where
// the caption sits, which links the two lists.
void TNavInstruments::AddNavPoint(const std::string& name, const TGeoPoint& position) {
    TNavPointRecord record;
    record.Name = CutName(name);
    record.Lati = position.Lati;
    record.Longi = position.Longi;
    record.Alti = position.Alti;
    record.CaptionIndex = static_cast<int32_t>(NavPointCaptions.size());
    NavPointCaptions.push_back(name);
    NavPointList.push_back(record);
}

// Points for every customer, then the current customer's points for all
// jobs, then (while an application job is open) those of the current job.
bool TNavInstruments::LoadNavPointList() {
    // The lists are emptied even when points are unavailable, so a false return always leaves them
    // empty.
    ClearNavPointList();
    if (NavPointsUnavailable)
        return false;
    if (JobModule == nullptr)
        throw EInstrumentsError("LoadNavPointList: the job module is not set");
    TTable& table = *JobModule->TableNavPoint;
    table.SetIndexName("");
    table.Open();
    TTableCloser closer{table};
    // Caption 0 is the toggle entry, so a loaded point's CaptionIndex is never 0.
    NavPointCaptions.push_back(Translate(0, "Toggle Nav Line on Map"));

    table.SetRange({TVariant(AllCustomers)}, {TVariant(AllCustomers)});
    AddNavPointsOfRange(table, Translate(0, "All") + ": ");
    table.CancelRange();

    const int32_t customer = JobModule->CurrentCustomerID;
    table.SetRange({TVariant(customer), TVariant(std::string(AllJobsTask))},
                   {TVariant(customer), TVariant(std::string(AllJobsTask))});
    AddNavPointsOfRange(table, Translate(0, "Cust") + ": ");
    table.CancelRange();

    if (JobStarting()) {
        const std::string task = JobModule->CurrentTaskName;
        table.SetRange({TVariant(customer), TVariant(task)}, {TVariant(customer), TVariant(task)});
        AddNavPointsOfRange(table, std::string());
        table.CancelRange();
    }
    table.Close();
    return true;
}

// While no job is starting, a row is taken only if PositionsOnly is set and the row has a
// latitude; while a job is starting, every row is taken. A row without a latitude still adds its
// caption, but its record gets NoLatitudeCaption, so no record points at that caption.
void TNavInstruments::AddNavPointsOfRange(TDataSet& table, const std::string& prefix) {
    const bool jobStarting = JobStarting();
    for (table.First(); !table.Eof(); table.Next()) {
        const bool hasLatitude = !table.FieldByName("Lati").IsNull();
        if (!jobStarting && !(PositionsOnly && hasLatitude))
            continue;
        TNavPointRecord record;
        record.Name = CutName(table.FieldByName("Name").AsString());
        record.Lati = table.FieldByName("Lati").AsFloat();
        record.Longi = table.FieldByName("Longi").AsFloat();
        record.Alti = table.FieldByName("Alti").AsFloat();
        record.CaptionIndex = static_cast<int32_t>(NavPointCaptions.size());
        NavPointCaptions.push_back(prefix + record.Name);
        if (!hasLatitude)
            record.CaptionIndex = NoLatitudeCaption;
        NavPointList.push_back(record);
    }
}
