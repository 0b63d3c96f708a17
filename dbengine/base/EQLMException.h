#pragma once

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The one exception the database engine raises for failures it detects
// itself. Every raising place passes its own five-digit native error code,
// which the data-access components hand on to applications, so codes are
// part of the engine's external interface and are never reused for another
// condition. The message always ends with " - Native error: " and the code.
class EQLMException : public Exception {
public:
    // Plain message: the code is zero-padded to five digits (2011 -> "02011").
    EQLMException(int32_t nativeError, std::string_view message);

    // Formatted message: the code is blank-padded to five characters
    // (2011 -> " 2011"). A format that does not fit its arguments never hides
    // the error: the raw format followed by " Arguments are invalid!" is used.
    static EQLMException CreateFmt(int32_t nativeError, std::string_view format,
                                   const std::vector<TVarRec>& args);

    int32_t NativeError() const noexcept { return nativeError_; }

private:
    struct TPrebuilt {};
    EQLMException(TPrebuilt, int32_t nativeError, std::string message);

    int32_t nativeError_;
};
