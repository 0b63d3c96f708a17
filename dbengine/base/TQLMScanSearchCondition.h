#pragma once

#include <cstdint>

class TQLMScanExpression;

// One condition handed to a table scan: an SQL expression only, or a
// comparison of an index key with a key buffer.
class TQLMScanSearchCondition {
public:
    enum TKind : uint8_t {
        sckExpression = 0,
        sckEqual = 1,
        sckLess = 2,
        sckGreater = 3,
        sckLessOrEqual = 4,
        sckGreaterOrEqual = 5,
    };

    TQLMScanSearchCondition() = default;
    void Assign(const TQLMScanSearchCondition& source) { *this = source; }

    uint8_t Kind = sckExpression;
    void* KeyBuffer = nullptr; // a record buffer holding the key values; not owned
    int32_t KeyFieldCount = 0;
    int32_t IndexID = -1;                     // -1: no index
    TQLMScanExpression* Expression = nullptr; // not owned
};
