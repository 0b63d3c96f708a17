#pragma once

#include "platform/rtl/Exception.h"

// Failures of the navigation form's handlers, raised with "%.200s:%s".
class EMainFormError : public Exception {
    using Exception::Exception;
};

// A master-timer slot that is not critical failed beyond its budget.
class EMasterTimerException : public Exception {
    using Exception::Exception;
};
