/*
 * Each helper runs the action and reports what it raised: CodeOf catches only EQLMException, and
 * MessageOf and ErrorOf catch Exception and differ only in what a silent action returns.
 */
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include "dbengine/base/EQLMException.h"

int32_t CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EQLMException& e) {
        return e.NativeError();
    }
    return 0;
}

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}
