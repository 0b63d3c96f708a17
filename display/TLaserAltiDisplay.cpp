#include "display/TLaserAltiDisplay.h"

#include <array>

namespace {
// Readout sizes by the program's size index, which is 0 in this build.
constexpr std::array<int32_t, 4> DisplaySizes = {14, 18, 18, 144};
constexpr int SizeIndex = 0;
} // namespace

TLaserAltiDisplay::TLaserAltiDisplay() : DisplaySize(DisplaySizes[SizeIndex]), Margin(22 + 5) {}
