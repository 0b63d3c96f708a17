/*
 * Lays out a demonstration job's bags on a grid and writes the area and its bags into two Paradox
 * tables below a data root. Bags computes every position from the origin and the spacings. Write
 * then opens AREAS.DB and BAG.DB in turn, each exclusively, and deletes the rows of the job's
 * AreaID before appending new ones. Because of this, running it again replaces the area instead of
 * duplicating it.
 */
#include "tools/demojob/TDemoJob.h"

#include "platform/paradox/TTable.h"
#include "tools/common/HostPath.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double MetresPerDegree = 111195.0; // on a sphere of the earth's mean radius

// Opens a table of the card for writing, with the rows of `areaID` removed.
void OpenWithoutArea(TTable& table, const std::string& path, int32_t areaID) {
    table.SetTableName(path);
    table.SetExclusive(true);
    table.Open();
    table.First();
    // The loop relies on Delete leaving the cursor on the following row, so Next is called only
    // when a row is kept; calling both would skip the row after each deleted one.
    while (!table.Eof()) {
        if (table.FieldByName("AreaID").AsInteger() == areaID)
            table.Delete();
        else
            table.Next();
    }
}

} // namespace

std::vector<TDemoJob::TBag> TDemoJob::Bags() const {
    // Metres per degree of longitude shrink with the cosine of latitude: at the default 49.21, cos
    // is about 0.6533, giving roughly 72,640 m per degree east.
    const double perDegreeEast = MetresPerDegree * std::cos(OriginLati * std::numbers::pi / 180);
    std::vector<TBag> bags;
    for (int line = 1; line <= Lines; ++line) {
        for (int n = 0; n < BagsPerLine; ++n) {
            TBag bag;
            bag.LineID = line;
            bag.PointID = 101 + n;
            bag.Lati = OriginLati + (FirstBag + n * BagSpacing) / MetresPerDegree;
            bag.Longi = OriginLongi + (line - 1) * LineSpacing / perDegreeEast;
            bags.push_back(bag);
        }
    }
    return bags;
}

void TDemoJob::Write(const std::string& root) const {
    TTable areas(nullptr);
    OpenWithoutArea(areas, JoinPath(root, "BAGS/AREAS.DB"), AreaID);
    areas.AppendRecord({AreaID, AreaName, 0.0, 0.0});
    areas.Close();

    TTable bags(nullptr);
    OpenWithoutArea(bags, JoinPath(root, "BAGS/BAG.DB"), AreaID);
    // Bags() recomputes the whole layout on each call.
    for (const TBag& bag : Bags())
        bags.AppendRecord({AreaID, bag.LineID, bag.PointID, bag.Lati, bag.Longi, 0.0, false,
                           TVariant(), TVariant(), TVariant(), false});
    bags.FlushBuffers();
    bags.Close();
}
