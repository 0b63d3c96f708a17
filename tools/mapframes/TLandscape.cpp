/*
 * Chooses a colour for each point by testing features in a fixed priority: job lines, then the
 * river, the road and hedges, and finally a field colour picked by hashing the field's column and
 * row. The constructor places the road and the river relative to the westernmost line and the
 * southernmost bag. Half widens each thin feature to just over one pixel whenever it would
 * otherwise be narrower than that.
 */
#include "tools/mapframes/TLandscape.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double FieldWidth = 420;  // metres
constexpr double FieldHeight = 310; // metres

double Half(double width, double metresPerPixel) {
    return std::max(width, 1.01 * metresPerPixel) / 2;
}

} // namespace

const uint32_t TLandscape::Palette[ColourCount] = {
    0x6d9a3c, // green field
    0x9cc25a, // light green field
    0xd9c56a, // stubble
    0xa07a4f, // ploughed
    0x3e5e26, // hedge
    0x8a8a8a, // road
    0x3f7fd0, // river
    0x202020, // job line
};

TLandscape::TLandscape(std::vector<TLine> lines) : Lines(std::move(lines)) {
    // Both start at 0, the job centre, so even when every line lies east or north of the centre,
    // the road stays 450 m west of it.
    double west = 0, south = 0;
    for (const TLine& line : Lines) {
        west = std::min(west, line.East);
        south = std::min(south, line.South);
    }
    // Both lie outside the job, so they never hide a line.
    RoadEast = west - 450;
    RiverNorth = south - 600;
}

TLandscape::TColour TLandscape::At(double east, double north, double metresPerPixel) const {
    for (const TLine& line : Lines) {
        if (std::fabs(east - line.East) <= Half(3, metresPerPixel) && north >= line.South - 60 &&
            north <= line.North + 60)
            return JobLine;
    }
    // The river wanders by up to 200 m (140 + 60) about RiverNorth, so it stays at least 400 m
    // south of the southernmost bag.
    const double river = RiverNorth + 140 * std::sin(east / 450) + 60 * std::sin(east / 170);
    if (std::fabs(north - river) <= Half(30, metresPerPixel))
        return River;
    if (std::fabs(east - RoadEast) <= Half(10, metresPerPixel))
        return Road;
    // floor keeps cells aligned for negative positions: east -10 falls in column -1, whose hedge
    // is at -420 m.
    const double column = std::floor(east / FieldWidth);
    const double row = std::floor(north / FieldHeight);
    const double hedge = Half(6, metresPerPixel);
    if (east - column * FieldWidth < hedge || north - row * FieldHeight < hedge)
        return Hedge;
    // The same column and row always give the same colour, so frames drawn separately agree at
    // their edges.
    const auto hash = static_cast<uint32_t>(static_cast<int64_t>(column) * 73856093 ^
                                            static_cast<int64_t>(row) * 19349663);
    static constexpr TColour Fields[] = {FieldGreen, FieldLight, FieldYellow, FieldBrown};
    return Fields[(hash >> 3) % 4];
}
