#pragma once

#include "platform/rtl/Exception.h"

// The serial component's exception; carries the system error code (or -1).
class ECommError : public Exception {
public:
    ECommError(std::string message, int32_t code) : Exception(std::move(message)), Code(code) {}

    int32_t Code;
};
