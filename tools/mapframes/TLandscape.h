#pragma once

#include <cstdint>
#include <vector>

// A plain landscape around a job, drawn from its lines of bags: a patchwork of
// fields with hedges, a road running north, a winding river crossing it, and
// the job's lines. Positions are metres east and north of the job's centre.
class TLandscape {
public:
    enum TColour : uint8_t {
        FieldGreen,
        FieldLight,
        FieldYellow,
        FieldBrown,
        Hedge,
        Road,
        River,
        JobLine,
        ColourCount
    };
    // The palette, as 0xRRGGBB, indexed by TColour.
    static const uint32_t Palette[ColourCount];

    struct TLine {
        double East = 0;  // of the line, metres
        double South = 0; // its first bag
        double North = 0; // its last bag
    };

    explicit TLandscape(std::vector<TLine> lines);

    // The colour at a point; `metresPerPixel` widens thin features so that
    // each stays at least a pixel wide at small scales.
    TColour At(double east, double north, double metresPerPixel) const;

private:
    std::vector<TLine> Lines;
    double RoadEast = 0;
    double RiverNorth = 0;
};
