#pragma once

#include "dbengine/base/TQLMMetaObjectDef.h"

#include <cstdint>

// A sequence: the counter behind an autoincrement column or a named
// sequence. After the head its stream form holds value type (byte), minimum,
// maximum, current value and increment (Int64 each) and the cycled flag
// (byte).
class TQLMSequenceDef : public TQLMMetaObjectDef {
public:
    void Assign(const TQLMMetaObjectDef& source) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;

    // Adds the increment to the current value and returns the new value.
    // Above the maximum (only the maximum is tested, also for negative
    // increments) it restarts at the minimum when cycled, else raises 30009
    // and keeps the sum. A 64-bit overflow of the sum is an EQLMMathError.
    virtual int64_t GetNextValue();

    uint8_t ValueType = 11; // base data type, unsigned 32-bit by default
    int64_t MinValue = 0;
    int64_t MaxValue = 4294967295LL;
    int64_t CurrentValue = 0;
    int64_t Increment = 1;
    bool Cycled = true;
};
