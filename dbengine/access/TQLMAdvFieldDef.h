#pragma once

#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/TQLMVariant.h"

#include <cstdint>
#include <limits>
#include <string>

// The component layer's name for the BLOB compression algorithms; the
// numbers are the engine's own algorithm codes.
using TCompressionAlgorithm = TQLMCompressionAlgorithm;

// What a table component knows about one column beyond the dataset
// framework's field definition: the engine's field type, NOT NULL and CHECK
// ranges, autoincrement settings and BLOB compression.
class TQLMAdvFieldDef {
public:
    TQLMAdvFieldDef() = default;
    TQLMAdvFieldDef(const TQLMAdvFieldDef&) = delete;
    TQLMAdvFieldDef& operator=(const TQLMAdvFieldDef&) = delete;

    // Copies every member; the three values are copied, not borrowed.
    void Assign(const TQLMAdvFieldDef& source);

    std::string Name;
    uint8_t AdvancedType = 0; // advanced field type; 0 until set
    bool Required = false;
    int32_t Size = 0; // declared size
    TQLMVariant DefaultValue;
    // A null bound sets no limit.
    TQLMVariant CheckMinValue;
    TQLMVariant CheckMaxValue;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
    bool AutoincCycled = false;
    TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize = 102400;
};
