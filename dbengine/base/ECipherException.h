#pragma once

#include "platform/rtl/Exception.h"

// Failure of the cipher framework, with the framework's own error code
// (2: key too long while the key-size check is on, 3: used before key setup).
class ECipherException : public Exception {
public:
    ECipherException(int errorCode, std::string message)
        : Exception(std::move(message)), errorCode_(errorCode) {}
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

[[noreturn]] inline void RaiseCipherError(int code, std::string message) {
    throw ECipherException(code, std::move(message));
}
