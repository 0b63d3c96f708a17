/*
 * Places one button of the 3x3 pad by its location and holds a 1-bit 20x20 image inset 4 pixels.
 * SetCellSize resizes the panel and the image together, SetExists shows or blanks the button, and
 * InvertImage flips the image's pixels.
 */
#include "cockpit/TLocalSpeedButton.h"

#include "platform/gui/TImage.h"

namespace {

// Offset of column or row 0, 1, 2 in a pad of cells this size.
int CellOffset(int index, int cell) {
    // With a cell of 30, indices 0, 1 and 2 give 4, 36 and 68: a 4-pixel margin and a 2-pixel gap
    // between cells.
    return 4 + index * (cell + 2);
}

} // namespace

TLocalSpeedButton::TLocalSpeedButton(TComponent* owner, TButtonPositions location)
    : TPanel(owner), location_(location) {
    SetColor(clWhite);
    SetBevelOuter(bvRaised);
    SetBevelWidth(3);
    SetBorderStyle(bsSingle);
    image_ = TComponent::CreateOwned<TImage>(this);
    image_->SetParent(this);
    image_->SetBounds(4, 4, 20, 20);
    image_->Picture()->SetPixelFormat(pf1bit);
    image_->Picture()->SetSize(20, 20);
}

void TLocalSpeedButton::SetCellSize(int cellWidth, int cellHeight) {
    // Locations run row by row, so location 5 lands in column 2 of row 1.
    SetBounds(CellOffset(location_ % 3, cellWidth), CellOffset(location_ / 3, cellHeight),
              cellWidth, cellHeight);
    image_->SetBounds(4, 4, cellWidth - 8, cellHeight - 8);
}

void TLocalSpeedButton::SetExists(bool exists) {
    image_->SetVisible(exists);
    SetBevelOuter(exists ? bvRaised : bvNone);
}

void TLocalSpeedButton::InvertImage() {
    TCanvas& c = *image_->Canvas();
    const TCopyMode mode = c.CopyMode;
    // This mode inverts the destination whatever the source, so copying the rect onto itself
    // inverts every pixel; the old mode is put back after.
    c.CopyMode = cmDstInvert;
    c.CopyRect(image_->ClientRect(), c, image_->ClientRect());
    c.CopyMode = mode;
}
