#pragma once

#include "display/PadPositions.h"
#include "platform/gui/TPanel.h"

class TImage;

// One button of the pad: a white raised panel at its location's cell with an
// image inset 4 pixels.
class TLocalSpeedButton : public TPanel {
public:
    TLocalSpeedButton(TComponent* owner, TButtonPositions location);

    TButtonPositions Location() const { return location_; }
    TImage& Image() { return *image_; }
    bool Selected = false;

    // Sizes the button to one cell and places it by its location.
    void SetCellSize(int cellWidth, int cellHeight);
    // Shows the button with a raised bevel, or hides its image and bevel.
    void SetExists(bool exists);
    // Inverts the image's picture in place.
    void InvertImage();

private:
    TButtonPositions location_;
    TImage* image_;
};
