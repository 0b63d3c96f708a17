#pragma once

#include "platform/rtl/Exception.h"

// Errors of the run-time conversions and arithmetic under the engine's
// values, the kind a run-time library raises (not engine errors with native
// codes). Conversions turn them into EQLMException 30051; arithmetic lets
// range and overflow errors reach the caller, except Divide, which reports
// 30128.

// A text that does not parse, or a value outside the target's range.
class EQLMConvertError : public Exception {
public:
    using Exception::Exception;
};

// Range check, integer overflow, division by zero, float overflow.
class EQLMMathError : public Exception {
public:
    using Exception::Exception;
};
