#pragma once

#include "platform/gui/TBitmap.h"

#include <QImage>
#include <string>

// Shared helpers of the GUI tests.
namespace guitest {

// Fixture folder of these tests in the source tree.
inline std::string DataDir() {
    return std::string(SKYROW_SOURCE_DIR) + "/tests/data/platform/gui";
}

// Number of pixels that differ between two bitmaps of the same size (-1 when sizes differ).
inline long DifferentPixels(TBitmap& a, TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    long n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Image().pixel(x, y) != b.Image().pixel(x, y))
                ++n;
    return n;
}

// Compares `image` with the golden PNG `name` under the fixture folder. With
// SKYROW_UPDATE_GOLDEN=1 the golden file is written instead (look at it before
// committing it). Returns the number of differing pixels.
long CompareWithGolden(TBitmap& image, const std::string& name);

} // namespace guitest
