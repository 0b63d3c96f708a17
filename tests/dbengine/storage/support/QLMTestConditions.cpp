/*
 * Decides each scan search condition kind from a three-way comparison result, independently of the
 * engine's own search code.
 */
#include "tests/dbengine/storage/support/QLMTestConditions.h"

#include "dbengine/base/TQLMScanSearchCondition.h"

bool TestConditionHolds(uint8_t kind, int comparison) {
    using C = TQLMScanSearchCondition;
    switch (kind) {
    case C::sckEqual:
        return comparison == 0;
    case C::sckLess:
        return comparison < 0;
    case C::sckGreater:
        return comparison > 0;
    case C::sckLessOrEqual:
        return comparison <= 0;
    // Any kind not listed above, sckGreaterOrEqual among them, is treated as greater-or-equal.
    default:
        return comparison >= 0;
    }
}
