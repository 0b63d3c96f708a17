#pragma once

#include "platform/rtl/Exception.h"

// An I/O port could not be reached: a missing or busy parallel-port device,
// direct port access refused, a port no backend serves, a bad port script.
class EPortIOError : public Exception {
public:
    using Exception::Exception;
};
