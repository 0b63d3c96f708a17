#pragma once

#include "platform/gui/GraphicsTypes.h"

// The brush a canvas fills with. bsClear fills nothing; bsHorizontal paints
// horizontal hatch lines every 8 pixels and leaves the gaps untouched.
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};
