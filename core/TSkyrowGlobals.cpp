/*
 * Globals() returns whichever instance Current points to: the program's own, or the Fresh instance
 * of the innermost live TGlobalsScope.
 */
#include "core/TSkyrowGlobals.h"

namespace {
TSkyrowGlobals ProgramGlobals;
TSkyrowGlobals* Current = &ProgramGlobals;
} // namespace

TSkyrowGlobals& Globals() {
    return *Current;
}

// Each scope restores the pointer it replaced, so nested scopes must end in reverse order of
// creation.
TGlobalsScope::TGlobalsScope() : Previous(Current) {
    Current = &Fresh;
}

TGlobalsScope::~TGlobalsScope() {
    Current = Previous;
}
