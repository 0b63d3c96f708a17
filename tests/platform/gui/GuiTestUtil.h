#pragma once

#include "platform/gui/TBitmap.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>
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

// Compares `image` with the golden PNG `name` in `folder`. With
// SKYROW_UPDATE_GOLDEN=1 the golden file is written instead (look at it before
// committing it). Returns the number of differing pixels.
inline long CompareWithGoldenIn(const std::string& folder, TBitmap& image,
                                const std::string& name) {
    const std::string path = folder + "/" + name;
    if (const char* update = std::getenv("SKYROW_UPDATE_GOLDEN"); update && *update == '1') {
        std::filesystem::create_directories(folder);
        image.SaveToPng(path);
        return 0;
    }
    TBitmap golden;
    golden.LoadFromPng(path);
    return DifferentPixels(image, golden);
}

// The same under this folder's fixtures.
inline long CompareWithGolden(TBitmap& image, const std::string& name) {
    return CompareWithGoldenIn(DataDir(), image, name);
}

} // namespace guitest
