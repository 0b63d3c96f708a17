#pragma once

#include "display/TPointNavPanel.h"

#include <array>
#include <cstdint>
#include <memory>

// The point-navigation instrument as the instrument manager creates it: the
// point-navigation panel with two additions. In track mode (TrackLoaded) the
// display guides along a track towards its nearest point (TrackPoint): a
// line from the centre towards the track, growing from 0 at the track to 160
// pixels at 40 m and 320 pixels beyond 400 m, and the track itself as the
// line through its end, square to it. A rack-state line reports a bag rack.
// Nothing in this program loads a track or sets a rack state, so the panel
// draws exactly what the point-navigation panel draws.
class TCurveNav : public TPointNavPanel {
public:
    // Pixel radii of the track scale, one per 4 m of offset from the track.
    static constexpr std::array<float, 10> TrackScaleTable = {30,  55,  72,  87,  100,
                                                              116, 128, 140, 152, 160};
    // Where the track drawing puts the aircraft.
    static constexpr int TrackCentreX = 160;
    static constexpr int TrackCentreY = 120;

    struct TTrackLine {
        int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    };
    struct TClipBox {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
    };

    explicit TCurveNav(TComponent* owner);
    ~TCurveNav() override;

    // --- track mode and rack state (nothing in this program writes them)
    void SetTrackLoaded(bool value) { TrackLoaded = value; }
    bool IsTrackLoaded() const { return TrackLoaded; }
    double TrackPointLati = 0;
    double TrackPointLongi = 0;
    double TrackTime = 0; // date-time shown as the track time
    float TrackScaleDistance = 80.0f;
    uint8_t RackState = 0; // 0 none, 1 empty, 2 loaded, 3 ejected
    int32_t RackEjectedCount = 0;
    // Drawn under the track lines when present.
    std::unique_ptr<TBitmap> TrackBackground;
    // The area the track line is clipped to, relative to the track centre.
    TClipBox TrackClip{-TrackCentreX, -TrackCentreY, TrackCentreX, TrackCentreY};

    // --- results of the last track drawing
    float OffTrackDistance = 0; // metres to TrackPoint
    int TrackEndX = 0;          // end of the line towards the track, relative to the centre
    int TrackEndY = 0;

    // Length of the line towards the track, as a fraction of 160 pixels
    // (2 beyond 400 m), for an offset of x track-scale units.
    static float TrackScale(float x);
    // The line through (dx, dy) square to the centre-to-(dx, dy) direction,
    // clipped to `box`; the single point (dx, dy) when it misses the box.
    static TTrackLine ClipTrackLine(int dx, int dy, const TClipBox& box);

protected:
    void DrawGuidance() override;
    void DrawTexts() override;

private:
    void ComputeTrackVector();
    void DrawTrackLines();
};
