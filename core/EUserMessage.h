#pragma once

#include "platform/rtl/Exception.h"

// A text meant for the operator. Every handler lets it pass unchanged, so the
// text reaches the warning form exactly as it was written.
class EUserMessage : public Exception {
    using Exception::Exception;
};
