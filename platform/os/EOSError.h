#pragma once

#include "platform/rtl/Exception.h"

#include <string>
#include <string_view>

// A failed operating-system service. `ErrorCode()` is the errno value behind it
// (0 when the failure is not an errno one); the message names the path in the
// form the caller gave it, so a log line says which Windows path failed.
class EOSError : public Exception {
public:
    explicit EOSError(std::string message, int errorCode = 0)
        : Exception(std::move(message)), errorCode_(errorCode) {}

    int ErrorCode() const noexcept { return errorCode_; }

    // "<what> <path>: <strerror(code)>"
    static std::string Describe(std::string_view what, std::string_view path, int code);

private:
    int errorCode_;
};

// A path that cannot be used at all: malformed, a network path, or one that
// leaves its drive folder through ".." or a symbolic link.
class EInvalidPath : public EOSError {
public:
    using EOSError::EOSError;
};

// A drive letter that the machine configuration does not map. Such a drive
// does not exist: nothing is touched.
class EDriveNotMapped : public EOSError {
public:
    using EOSError::EOSError;
};

// A file stream that could not be opened or created.
class EFOpenError : public EOSError {
public:
    using EOSError::EOSError;
};
class EFCreateError : public EOSError {
public:
    using EOSError::EOSError;
};

// The file is open elsewhere (this or another process) in a share mode that
// forbids the access asked for, or asks for a share mode the other open breaks.
class ESharingViolation : public EFOpenError {
public:
    using EFOpenError::EFOpenError;
};

// A stream read or write that moved fewer bytes than required.
class EReadError : public EOSError {
public:
    using EOSError::EOSError;
};
class EWriteError : public EOSError {
public:
    using EOSError::EOSError;
};
