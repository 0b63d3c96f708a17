/*
 * Installs a per-thread interrupt flag for the object's lifetime and restores the previous one
 * when the object goes, so nested objects on one thread must end in reverse order.
 */
#include "dbengine/base/TQLMInterrupt.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMNativeErrors.h"

thread_local const std::atomic<bool>* TQLMInterrupt::flag_ = nullptr;

TQLMInterrupt::TQLMInterrupt(const std::atomic<bool>& flag) noexcept : outer_(flag_) {
    flag_ = &flag;
}

TQLMInterrupt::~TQLMInterrupt() {
    flag_ = outer_;
}

void TQLMInterrupt::Raise() {
    throw EQLMException(QLMNativeErrors::kStatementInterrupted,
                        QLMNativeErrors::kStatementInterruptedText);
}
