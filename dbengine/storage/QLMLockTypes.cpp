/*
 * Names the table lock modes and decides which pairs of modes held by different sessions conflict.
 */
#include "dbengine/storage/QLMLockTypes.h"

const char* LockTypeName(int lockType) {
    switch (lockType) {
    case ltIS:
        return "IS";
    case ltS:
        return "S";
    case ltIRW:
        return "IRW";
    case ltRW:
        return "RW";
    case ltX:
        return "X";
    default:
        return "?";
    }
}

bool LockTypesConflict(TQLMLockTypes requested, TQLMLockTypes held) {
    // X conflicts with every mode, in either role.
    if (requested == ltX || held == ltX)
        return true;
    switch (requested) {
    case ltIS:
        return false;
    case ltS:
        return held == ltRW;
    case ltIRW:
        return held == ltIRW || held == ltRW;
    case ltRW:
        // RW is refused by every mode but IS; with the S case, S and RW refuse each other, while
        // IS is refused only by X.
        return held != ltIS;
    default:
        // Any other code, such as the record-lock row 4, counts as a conflict.
        return true;
    }
}
