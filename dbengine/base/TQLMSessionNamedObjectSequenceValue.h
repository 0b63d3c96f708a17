#pragma once

#include "dbengine/base/TQLMSessionNamedObject.h"

#include <cstdint>

// The last value a session drew from the named sequence, so that the session
// can ask for it later (LASTAUTOINC) whatever other sessions drew meanwhile.
class TQLMSessionNamedObjectSequenceValue : public TQLMSessionNamedObject {
public:
    TQLMSessionNamedObjectSequenceValue(std::string name, int64_t lastValue)
        : TQLMSessionNamedObject(std::move(name)), LastValue(lastValue) {}

    int64_t LastValue;
};
