#pragma once

#include "platform/rtl/Exception.h"

// A configured joystick could not be opened, or its timeline is malformed.
class EJoystickError : public Exception {
public:
    using Exception::Exception;
};
