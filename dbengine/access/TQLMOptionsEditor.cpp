/*
 * Setters for the file creation options that force each value into the range they accept instead
 * of refusing it.
 */
#include "dbengine/access/TQLMOptionsEditor.h"

#include <algorithm>

void TQLMOptionsEditor::SetMaxSessionCount(int32_t) noexcept {
    options_.MaxSessionCount = 1;
}

void TQLMOptionsEditor::SetPageSize(int32_t value) noexcept {
    // std::clamp keeps the nearest bound: 100 gives 128 and 70000 gives 65535.
    options_.PageSize = std::clamp(value, 128, 65535);
}

void TQLMOptionsEditor::SetExtentPageCount(int32_t value) noexcept {
    options_.ExtentPageCount = std::clamp(value, 4, 100);
}

void TQLMOptionsEditor::SetRandomSearchRetryCount(int32_t value) noexcept {
    options_.RandomSearchRetryCount = std::clamp(value, 1, 100);
}
