/*
 * Keeps the registry in a function-local static, so registrations made during other files' static
 * initialization find it already built.
 */
#include "tests/fuzz/TFuzzTarget.h"

std::vector<TFuzzTarget>& TFuzzTarget::All() {
    static std::vector<TFuzzTarget> targets;
    return targets;
}
