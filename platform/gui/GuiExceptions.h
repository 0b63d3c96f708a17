#pragma once

#include "platform/rtl/Exception.h"

// A bitmap file or stream that cannot be read (corrupt, truncated, too large).
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

// An operation that the state of a form or control does not allow.
class EInvalidOperation : public Exception {
    using Exception::Exception;
};

// The GUI back end could not be started or lacks a resource (a font file).
class EGuiError : public Exception {
    using Exception::Exception;
};

// A headless run reached a dialog that no test script answers.
class EGuiScriptError : public Exception {
    using Exception::Exception;
};
