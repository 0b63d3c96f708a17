#pragma once

#include <cstdint>

// Whether a comparison's outcome (negative, zero or positive: the row's key
// against the condition's) satisfies a scan search condition of that kind
// (TQLMScanSearchCondition::sckEqual to sckGreaterOrEqual). The tests state
// it here on their own rather than through the engine's search code, so that
// they check that code against an independent model.
bool TestConditionHolds(uint8_t kind, int comparison);
