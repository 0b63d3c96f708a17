#pragma once

#include "platform/rtl/Exception.h"

// The parallel-port keys cannot work: the port-I/O driver is missing or not ready.
class ELPTPortError : public Exception {
    using Exception::Exception;
};
