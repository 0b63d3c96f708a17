#pragma once

#include "display/PadPositions.h"
#include "platform/gui/TBitmap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// One location of a pad state: what its button shows.
struct TPadButton {
    bool HasGlyph = false;
    bool HasText = false;
    std::string FaceText;
    std::string TextFont; // empty: the canvas font
    uint8_t FontSize = 0;
    int32_t DownColor = 0; // colours of the button table; stored, not drawn
    int32_t UpColor = 0;
    int32_t DisabledColor = 0;
    int32_t GlyphIndex = -1; // ImageID of the glyph; -1 none
    bool Enabled = false;    // the location exists in this state
};

// One state of the 3x3 pad, describing all nine buttons.
struct TPadState {
    int32_t ButtonPadID = 0;
    bool Momentary = false;
    std::string StateName;
    int32_t StateIndex = 0;
    std::array<TPadButton, PadButtonCount> Buttons;
};

// A glyph for the pad's store: its id and the bitmap (copied by the store).
struct TPadImage {
    int32_t ImageID = -1;
    std::shared_ptr<const TBitmap> Bitmap;
};
