/*
 * Builds the light bar's bitmaps and reloads the states of the swaths it covers. RebuildImages
 * rebuilds the scale and the cell image together, moves the new cell image from PendingBitmap into
 * DisplayBitmap and invalidates the control so Paint draws it. AdjustCellCount and
 * ReloadSwathStates both end in that rebuild. The cell width depends on the control's width and on
 * CellCount, so a change in either needs a rebuild.
 */
#include "display/TLightBar.h"

#include <algorithm>
#include <cmath>

namespace {

// The line-bar bitmap: a narrow strip as high as the cockpit screen.
constexpr int LineBarWidth = 16;
constexpr int LineBarHeight = 240;
// The swath span used when RangeFlag is set: swaths -200 through 199.
constexpr int32_t WideRangeFirst = -200;
constexpr int32_t WideRangeCount = 400;

void FillBlack(TBitmap& bitmap) {
    TCanvas& canvas = *bitmap.Canvas();
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clBlack;
    canvas.FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

} // namespace

TLightBar::TLightBar(TComponent* owner) : TCustomControl(owner) {
    SetColor(clBlack);
    DisplayBitmap = std::make_unique<TBitmap>(0, 0, pf1bit);
    ScaleBitmap = std::make_unique<TBitmap>(0, 0, pf1bit);
    LineBar = std::make_unique<TLineBarBitmap>(LineBarWidth, LineBarHeight);
}

TLightBar::~TLightBar() = default;

void TLightBar::SetStateCallback(TLineStateCallback callback) {
    if (LineBar)
        LineBar->StateCallback = std::move(callback);
}

// Three bands: solid white from row 27 to 53, a white outline only from 53 to 79, then solid white
// from 79 down to ScaleHeight, one pixel in from each side.
void TLightBar::BuildScaleImage() {
    auto scale = std::make_unique<TBitmap>(CellCount, ScaleHeight, pf1bit);
    FillBlack(*scale);
    TCanvas& canvas = *scale->Canvas();
    const int w = scale->Width();
    canvas.Brush.Color = clWhite;
    canvas.FillRect(Rect(0, 27, w, 53));
    canvas.Pen.Color = clWhite;
    canvas.Pen.Width = 1;
    canvas.Brush.Style = bsClear;
    canvas.Rectangle(0, 53, w, 79);
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(Rect(1, 79, w - 1, ScaleHeight));
    ScaleBitmap = std::move(scale);
}

// The cell width is forced odd so that each cell has a centre column. With Width 220 and 21 cells,
// 2*220/22 = 20 becomes 21, the image is 22*21 = 462 wide, HalfCell is 10 and OriginColumn is
// OriginSwath - 10.
void TLightBar::BuildCellImage() {
    int cell = 2 * Width() / (CellCount + 1);
    if (cell % 2 == 0)
        ++cell;
    auto image = std::make_unique<TBitmap>((CellCount + 1) * cell, CellHeight, pf1bit);
    FillBlack(*image);
    TCanvas& canvas = *image->Canvas();
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsHorizontal;
    canvas.FillRect(Rect(0, 0, image->Width(), image->Height()));
    canvas.Brush.Style = bsSolid;
    HalfCell = cell / 2;
    OriginColumn = OriginSwath - cell / 2;
    PendingBitmap = std::move(image);
}

void TLightBar::RebuildImages() {
    BuildScaleImage();
    BuildCellImage();
    DisplayBitmap = std::move(PendingBitmap);
    Invalidate();
}

// The zoom magnitude is scaled by 1.7 and capped at 1, and anything below 0.2 counts as 0, giving
// a target from 21 down to 13. For ZoomInput 0.5, zoom is 0.85 and the target is 21 - round(6.8) =
// 14. The count moves one step per call, so it reaches the target over several calls.
void TLightBar::AdjustCellCount() {
    float zoom = std::min(std::fabs(ZoomInput * 1.7f), 1.0f);
    if (zoom < 0.2f)
        zoom = 0;
    const int target = MaxCells - static_cast<int>(std::nearbyint((MaxCells - MinCells) * zoom));
    if (CellCount < target)
        ++CellCount;
    else if (CellCount > target)
        --CellCount;
    RebuildImages();
}

// All states are gathered first and then filtered: state 1 is always kept, and state 2 is kept
// only when OnlyFullSwaths is off. Without SwathStateProc, SwathMarks keeps its previous contents,
// but the range cells and images are still renewed.
void TLightBar::ReloadSwathStates() {
    Grid.CellSpan(PixelRange, FirstSwath, SwathCount);
    if (RangeFlag && SwathCount < WideRangeCount) {
        FirstSwath = WideRangeFirst;
        SwathCount = WideRangeCount;
    }
    if (SwathStateProc) {
        std::vector<TSwathMark> states;
        states.reserve(static_cast<size_t>(std::max(SwathCount, 0)));
        for (int32_t swath = FirstSwath; swath < FirstSwath + SwathCount; ++swath)
            states.push_back({swath, SwathStateProc(swath).State});
        SwathMarks.clear();
        for (const TSwathMark& mark : states)
            if (mark.State == 1 || (mark.State == 2 && !OnlyFullSwaths))
                SwathMarks.push_back(mark);
    }
    RangeFirstCell = Grid.PixelToCell(PixelRange.X);
    RangeLastCell = Grid.PixelToCell(PixelRange.Y);
    RebuildImages();
}

// The cell image as built; what each cell holds is not drawn here.
void TLightBar::Paint() {
    TCanvas& canvas = *Canvas();
    canvas.Brush.Color = clBlack;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
    if (DisplayBitmap && !DisplayBitmap->Empty())
        canvas.Draw(0, 0, *DisplayBitmap);
}
