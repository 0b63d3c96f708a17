/*
 * Out-of-line golden comparison against the fixture folder: with the update variable set to '1' it
 * rewrites the PNG and returns 0; otherwise it counts the differing pixels.
 */
#include "GuiTestUtil.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace guitest {

long CompareWithGolden(TBitmap& image, const std::string& name) {
    const std::string path = DataDir() + "/" + name;
    if (const char* update = std::getenv("SKYROW_UPDATE_GOLDEN"); update && *update == '1') {
        image.SaveToPng(path);
        return 0;
    }
    TBitmap golden;
    golden.LoadFromPng(path);
    return DifferentPixels(image, golden);
}

} // namespace guitest
