/*
 * Holds a lock retry count and delay, ignoring out-of-range values, and copies them into
 * TQLMLockParams or from another editor.
 */
#include "dbengine/access/TQLMLockParamsEditor.h"

void TQLMLockParamsEditor::SetRetryCount(int32_t value) noexcept {
    // A zero or negative count keeps the previous value, while a delay of 0 is accepted.
    if (value > 0)
        retryCount_ = value;
}

void TQLMLockParamsEditor::SetDelay(int32_t value) noexcept {
    if (value >= 0)
        delay_ = value;
}

void TQLMLockParamsEditor::GetParams(TQLMLockParams& params) const noexcept {
    params.RetryCount = retryCount_;
    params.Delay = delay_;
}

void TQLMLockParamsEditor::Assign(const TQLMLockParamsEditor& source) noexcept {
    retryCount_ = source.retryCount_;
    delay_ = source.delay_;
}
