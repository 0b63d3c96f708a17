#pragma once

#include "platform/rtl/Exception.h"

// Raised by the text conversions (Format, StrToInt, StrToFloat, EncodeDate ...) on
// input they cannot convert.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
