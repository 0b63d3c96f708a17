#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A seismic job laid out for a demonstration: one area whose lines run north,
// side by side to the east of an origin, each with bags at a fixed spacing.
// Line n (1..) lies LineSpacing metres east of line n-1; its bags are numbered
// 101, 102, ... from FirstBag metres north of the origin on.
class TDemoJob {
public:
    struct TBag {
        int32_t LineID = 0;
        int32_t PointID = 0;
        double Lati = 0;
        double Longi = 0;
    };

    int32_t AreaID = 1;
    std::string AreaName = "Demo Job";
    double OriginLati = 49.21;
    double OriginLongi = -122.69;
    int Lines = 3;
    int BagsPerLine = 6;
    double LineSpacing = 200; // metres
    double BagSpacing = 100;  // metres
    double FirstBag = 150;    // metres

    std::vector<TBag> Bags() const;

    // Writes the area into AREAS.DB and its bags into BAG.DB below the data
    // root `root` (a folder of this machine, or a path that names a drive).
    // Rows of the same area already there are replaced; other areas stay.
    void Write(const std::string& root) const;
};
