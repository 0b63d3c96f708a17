#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBitmap;
class TCanvas;

// The program's own bitmap and icon resources, by upper-case name: bitmap
// files (BMP bytes) the program registers at start-up from what it carries.
// Icons are bitmaps too, drawn in the copy mode of whoever draws them.
// Main thread only.

void RegisterBitmapResource(const std::string& name, std::vector<uint8_t> bmpBytes);
void RegisterIconResource(const std::string& name, std::vector<uint8_t> bmpBytes);
void ClearProgramResources();

// Loads the bitmap resource `name` (any case) into `bitmap`; false when there
// is none (the bitmap is then unchanged).
bool LoadBitmapResource(const std::string& name, TBitmap& bitmap);
// Loads the icon resource `name` (any case): into `icon` when given (true),
// else drawn at (0, 0) on `canvas` (true when it could be drawn). False when
// there is no such resource.
bool LoadIconResource(const std::string& name, TCanvas* canvas, TBitmap* icon);
