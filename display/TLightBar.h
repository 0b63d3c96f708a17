#pragma once

#include "core/TPixelScale.h"
#include "display/TLineBarBitmap.h"
#include "platform/gui/TWinControl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Sensitivity names the settings menus offer for the light bar.
inline constexpr std::array<const char*, 3> LightBarSensitivityNames = {"Normal", "Low", "Lowest"};

// A swath with spray on it: state 1 partly sprayed, 2 sprayed.
struct TSwathMark {
    int32_t Swath = 0;
    uint8_t State = 0;
};

// The state of one swath (the swath coverage's answer).
using TSwathStateProc = std::function<TSwathState(int32_t swath)>;

// The light bar of aerial application: the swaths around the current line as
// a row of cells with their spray state, above a three-band scale. It keeps
// the states of the swaths in its range (SwathMarks) and the line-bar bitmap
// of the line being flown. The cells' pictures are built here; marking each
// swath's state into its cell is not part of this program. Main thread only.
class TLightBar : public TCustomControl {
public:
    static constexpr uint8_t MinCells = 13;
    static constexpr uint8_t MaxCells = 21;
    static constexpr int ScaleHeight = 104;
    static constexpr int CellHeight = 26;

    explicit TLightBar(TComponent* owner);
    ~TLightBar() override;

    // The aircraft flies towards increasing line numbers.
    bool FlightDirection = true;
    // The cell image shown and the three-band scale.
    std::unique_ptr<TBitmap> DisplayBitmap;
    std::unique_ptr<TBitmap> ScaleBitmap;
    float DistanceCounter = 0;
    // Reload at least 400 swaths.
    bool RangeFlag = false;
    TSwathStateProc SwathStateProc;
    // Keep only partly sprayed swaths when reloading.
    bool OnlyFullSwaths = false;
    std::unique_ptr<TBitmap> PendingBitmap;
    // Swaths in state 1 or 2, by swath number.
    std::vector<TSwathMark> SwathMarks;
    uint8_t CellCount = MaxCells;
    std::unique_ptr<TLineBarBitmap> LineBar;
    TPixelScale Grid;
    // Drives the cell count: the further zoomed, the fewer cells.
    float ZoomInput = 0;
    // The first line of the job.
    int32_t OriginSwath = 0;
    int32_t CurrentLine = 0;

    // The pixels the bar covers; ReloadSwathStates reads the swaths under them.
    TPixelPair PixelRange;
    // The swaths last reloaded.
    int32_t FirstSwath = 0;
    int32_t SwathCount = 0;
    // Cells of PixelRange's ends.
    int32_t RangeFirstCell = 0;
    int32_t RangeLastCell = 0;
    // Half a cell's width, and the column of OriginSwath's cell.
    int32_t HalfCell = 0;
    int32_t OriginColumn = 0;

    // Gives the line-bar bitmap its swath-state query.
    void SetStateCallback(TLineStateCallback callback);
    void SetDistanceCounter(float value) { DistanceCounter = value; }
    // Steps the cell count once towards the zoom's and rebuilds both images.
    void AdjustCellCount();
    // Asks the state of every swath of the range and rebuilds the images.
    void ReloadSwathStates();
    void BuildScaleImage();
    // Builds the cell image into PendingBitmap.
    void BuildCellImage();

    void Paint() override;

private:
    void RebuildImages();
};
