#pragma once

#include "dbengine/base/TQLMBaseSession.h"

#include <cstdint>

// File creation settings of a database component. The property setters keep
// values in the range the file format takes; SetOptions takes a file's own
// settings as they are.
class TQLMOptionsEditor {
public:
    int32_t MaxSessionCount() const noexcept { return options_.MaxSessionCount; }
    // A database file serves one session: every value gives 1.
    void SetMaxSessionCount(int32_t value) noexcept;
    int32_t PageSize() const noexcept { return options_.PageSize; }
    // Clamped to 128..65535.
    void SetPageSize(int32_t value) noexcept;
    int32_t ExtentPageCount() const noexcept { return options_.ExtentPageCount; }
    // Clamped to 4..100.
    void SetExtentPageCount(int32_t value) noexcept;
    int32_t RandomSearchRetryCount() const noexcept { return options_.RandomSearchRetryCount; }
    // Clamped to 1..100.
    void SetRandomSearchRetryCount(int32_t value) noexcept;

    void GetOptions(TQLMSessionOptions& options) const noexcept { options = options_; }
    void SetOptions(const TQLMSessionOptions& options) noexcept { options_ = options; }
    void Assign(const TQLMOptionsEditor& source) noexcept { options_ = source.options_; }

private:
    TQLMSessionOptions options_;
};
