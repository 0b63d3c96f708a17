#pragma once

#include "display/TDoublePoint.h"
#include "display/TShotPointMatcher.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class TTable;

// The shot-point tables of one project folder: "LineFileDescription" (one
// row per matched observer's log: an autoincrement Index and the operator's
// description) and "ShotPtInfo.DB" (the matched shots of every log under its
// description number, with their time and, once matched to a flight, their
// position). A folder or table that is missing is made on first use.
class TShotPointTables {
public:
    static constexpr const char* DescriptionTable = "LineFileDescription";
    static constexpr const char* ShotTable = "ShotPtInfo.DB";
    static constexpr int DescriptionLength = 255;

    explicit TShotPointTables(std::string folder) : Folder(std::move(folder)) {}

    // Appends a description; returns its number.
    int32_t AddDescription(const std::string& text);
    void AppendShots(int32_t descID, const std::vector<TShotPointMatcher::TShot>& shots);
    // Earliest and latest time of the description's shots;
    // ENoShotsForThisDescription when it has none.
    std::pair<double, double> TimeBounds(int32_t descID);
    // Gives every shot of the description the position `positionAt` finds for
    // its time (X longitude, Y latitude, Z altitude).
    void SetPositions(int32_t descID, const std::function<TDoublePoint(double)>& positionAt);

private:
    void Prepare(TTable& table, const char* name, bool shots) const;

    std::string Folder;
};
