#pragma once

#include "platform/gui/GraphicsTypes.h"

// The pen a canvas draws lines and outlines with. A plain value: the canvas
// reads it at each drawing call.
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};
