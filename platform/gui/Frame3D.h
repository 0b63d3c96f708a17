#pragma once

#include "platform/gui/TCanvas.h"

// Draws a 3D border `width` pixels wide inside `rect` (top and left in
// `topLeft`, bottom and right in `bottomRight`) and shrinks `rect` by it.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topLeft, TColor bottomRight, int width);

// The sunken two-pixel border of an edit field or list inside `rect`, which
// it shrinks by it.
void SunkenFrame(TCanvas& canvas, TRect& rect);
