#pragma once

#include "PointNavFixture.h"
#include "display/FrameGrid.h"

#include <string>
#include <vector>

namespace maptest {

// A frame that shows where it lies: black with a white outline of its
// 256-pixel cell and a dotted grid every 32 pixels, so that a map built from
// such frames shows the grid continuing across frame edges.
inline std::string GridFrame() {
    TBitmap frame(FrameSize, FrameSize, pf1bit);
    TCanvas& c = *frame.Canvas();
    c.Brush.Color = clBlack;
    c.FillRect(Rect(0, 0, FrameSize, FrameSize));
    c.Pen.Color = clWhite;
    c.Brush.Style = bsClear;
    c.Rectangle(0, 0, 256, 256);
    for (int y = 32; y < 256; y += 32)
        for (int x = 32; x < 256; x += 32)
            c.SetPixel(x, y, clWhite);
    const std::vector<uint8_t> bytes = frame.SaveToBytes();
    return std::string(bytes.begin(), bytes.end());
}

// Writes "frames.db" into `nativeFolder` with every frame at map scales 5 and
// 6 within `degrees` of `center`.
inline void WriteFramesAround(const std::string& nativeFolder, const TGeoPoint& center,
                              double degrees = 0.15) {
    const std::string frame = GridFrame();
    std::vector<displaytest::FrameRow> rows;
    for (int32_t s : {32, 64}) {
        for (int32_t row = FrameLatIndex(s, center.Lati - degrees);
             row <= FrameLatIndex(s, center.Lati + degrees); ++row)
            for (int32_t col = FrameLongIndex(s, row, center.Longi - 2 * degrees);
                 col <= FrameLongIndex(s, row, center.Longi + 2 * degrees); ++col)
                rows.push_back({s, row, col, frame, false});
    }
    displaytest::WriteFramesTable(nativeFolder, rows);
}

} // namespace maptest

// The cockpit's test machine with a card map folder (d:\kestrix\map) that
// holds frames around Home.
class MapFixture : public PointNavFixture {
protected:
    MapFixture() {
        sandbox.MakeFolder("D/kestrix/map");
        maptest::WriteFramesAround(sandbox.Native("D/kestrix/map"), Home);
    }

    // Home moved by pixels east and north at map scale 5.
    static TGeoPoint Shifted(const TGeoPoint& p, double east, double north) {
        const double perLat = 4096;
        const double perLon = 4096 * std::cos(p.Lati * M_PI / 180);
        return {p.Lati + north / perLat, p.Longi + east / perLon, p.Alti, p.Time};
    }
};
