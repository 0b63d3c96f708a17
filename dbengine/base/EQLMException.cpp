/*
 * Builds the engine's exception messages so that each one ends with the native error code. The
 * plain constructor zero-pads the code and CreateFmt blank-pads it, and both pass the finished
 * text to a private constructor.
 */
#include "dbengine/base/EQLMException.h"

namespace {
constexpr std::string_view kNativeErrorText = " - Native error: ";
} // namespace

EQLMException::EQLMException(int32_t nativeError, std::string_view message)
    : EQLMException(TPrebuilt{}, nativeError,
                    std::string(message) + std::string(kNativeErrorText) +
                        Format("%.5d", nativeError)) {}

EQLMException::EQLMException(TPrebuilt, int32_t nativeError, std::string message)
    : Exception(std::move(message)), nativeError_(nativeError) {}

EQLMException EQLMException::CreateFmt(int32_t nativeError, std::string_view format,
                                       const std::vector<TVarRec>& args) {
    std::string text;
    try {
        // A format that does not fit its arguments raises EConvertError here, which is caught
        // below.
        text = FormatArgs(format, args);
    } catch (const EConvertError&) {
        text = std::string(format) + " Arguments are invalid!";
    }
    return EQLMException(TPrebuilt{}, nativeError,
                         text + std::string(kNativeErrorText) + Format("%5d", nativeError));
}
