#pragma once

#include "platform/rtl/Exception.h"

// A serial device could not be opened, set up, read or written. Carries the
// errno of the failing call, or the errno that names our own refusal
// (ENODEV for an unmapped COM name, EINVAL for an impossible setting).
class ESerialError : public Exception {
public:
    ESerialError(std::string message, int code) : Exception(std::move(message)), code_(code) {}

    int Code() const noexcept { return code_; }

private:
    int code_;
};
