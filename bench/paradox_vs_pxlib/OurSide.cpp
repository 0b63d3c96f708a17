/*
 * Runs the benchmark's write, full read and two update passes on FIXES.DB through TTable, each on
 * its own exclusive table handle that is closed before the elapsed seconds are returned. Write
 * must run first, since the others open the table it creates.
 */
#include "OurSide.h"

#include "FixRows.h"
#include "Stopwatch.h"
#include "bench/shared/RawFixTable.h"
#include "platform/paradox/TTable.h"

#include <memory>

namespace {

std::unique_ptr<TTable> OpenFixes(const std::string& folder) {
    auto table = std::make_unique<TTable>(nullptr);
    table->SetDatabaseName(folder);
    table->SetTableName("FIXES.DB");
    table->SetExclusive(true);
    return table;
}

// Fields 2, 4, 9 and 10 are Lati, Alti, Status and Filled in DefineRawFixTable's order, the only
// fields Updated changes from Written.
void SetUpdated(TTable& table, const Fix& fix) {
    table.Edit();
    table.Fields(2).SetAsFloat(fix.Lati);
    table.Fields(4).SetAsFloat(fix.Alti);
    table.Fields(9).SetAsInteger(fix.Status);
    table.Fields(10).SetAsBoolean(fix.Filled);
    table.Post();
}

} // namespace

double OurSide::Write(int rows) {
    Stopwatch clock;
    std::unique_ptr<TTable> table = OpenFixes(folder_);
    DefineRawFixTable(*table);
    table->CreateTable();
    table->Open();
    for (int id = 1; id <= rows; ++id) {
        Fix x = FixRows::Written(id);
        table->AppendRecord({x.RawID, x.GPSNow, x.Lati, x.Longi, x.Alti, x.PointType, x.LatiSD,
                             x.LongiSD, x.AltiSD, x.Status, x.Filled});
    }
    table->Close();
    return clock.Seconds();
}

double OurSide::Read(double& checksum) {
    Stopwatch clock;
    std::unique_ptr<TTable> table = OpenFixes(folder_);
    table->SetReadOnly(true);
    table->Open();
    checksum = 0;
    // Sums each row's checksum as it reads, so the total can be compared with the one FixRows
    // gives for the rows written.
    for (table->First(); !table->Eof(); table->Next()) {
        Fix x;
        x.RawID = table->Fields(0).AsInteger();
        x.GPSNow = table->Fields(1).AsDateTime();
        x.Lati = table->Fields(2).AsFloat();
        x.Longi = table->Fields(3).AsFloat();
        x.Alti = table->Fields(4).AsFloat();
        x.PointType = table->Fields(5).AsInteger();
        x.LatiSD = table->Fields(6).AsFloat();
        x.LongiSD = table->Fields(7).AsFloat();
        x.AltiSD = table->Fields(8).AsFloat();
        x.Status = table->Fields(9).AsInteger();
        x.Filled = table->Fields(10).AsBoolean();
        checksum += FixRows::Checksum(x);
    }
    table->Close();
    return clock.Seconds();
}

double OurSide::UpdateByKey(const std::vector<int>& order) {
    std::unique_ptr<TTable> table = OpenFixes(folder_);
    table->Open();
    // The clock starts after Open, so only the edits and the close are timed. A key that is not
    // found returns -1.
    Stopwatch clock;
    for (std::size_t round = 0; round < order.size(); ++round) {
        if (!table->FindKey({order[round]})) {
            return -1;
        }
        SetUpdated(*table, FixRows::Updated(order[round], round));
    }
    table->Close();
    return clock.Seconds();
}

double OurSide::UpdateByPosition(const std::vector<int>& order) {
    std::unique_ptr<TTable> table = OpenFixes(folder_);
    table->Open();
    Stopwatch clock;
    for (std::size_t round = 0; round < order.size(); ++round) {
        table->SetRecNo(order[round]); // keys are 1..n: the row number is the key
        // Rounds are offset by order.size(), so round 0 of a 20,000-entry order writes Updated(id,
        // 20000): Lati rises by 0.018 and Alti becomes 256. This matches pxlib's second pass,
        // which is given kUpdates as its first round.
        SetUpdated(*table, FixRows::Updated(order[round], order.size() + round));
    }
    table->Close();
    return clock.Seconds();
}
