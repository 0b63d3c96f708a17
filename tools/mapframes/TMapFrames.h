#pragma once

#include "tools/mapframes/TLandscape.h"

#include <string>
#include <vector>

// Draws the landscape of a job into the map frames the moving map reads: for
// each map scale, the 260 x 260 frames of the frame grid that cover the job
// and a margin around it, as 8-bit Windows bitmaps, run-length coded, in the
// frames table of a map folder (rows of the same key are replaced).
class TMapFrames {
public:
    struct TBagPosition {
        int32_t LineID = 0;
        double Lati = 0;
        double Longi = 0;
    };

    TMapFrames(const std::vector<TBagPosition>& bags, double marginMetres);

    // Writes the frames of map scale indexes first..last into
    // `mapFolder`\frames.db; returns the number of frames written.
    int Write(const std::string& mapFolder, int first, int last) const;

    // One frame as a bitmap file (not coded).
    std::string FrameBitmap(int32_t scale, int32_t latIndex, int32_t longIndex) const;

private:
    double CentreLati = 0;
    double CentreLongi = 0;
    double North = 0, South = 0, East = 0, West = 0;
    TLandscape Landscape;

    static TLandscape LandscapeOf(const std::vector<TBagPosition>& bags, double lati, double longi);
};
