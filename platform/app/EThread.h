#pragma once

#include "platform/rtl/Exception.h"

// Raised by the threading layer: a synchronized call that can no longer run (the
// application has closed), or a thread operation used from the wrong thread.
class EThread : public Exception {
public:
    using Exception::Exception;
};
