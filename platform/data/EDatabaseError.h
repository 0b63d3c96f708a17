#pragma once

#include "platform/rtl/Exception.h"

#include <string>

class TComponent;

// Errors of the dataset framework (wrong state, unknown field, key violation ...).
class EDatabaseError : public Exception {
    using Exception::Exception;
};

// Raises EDatabaseError; with a named component the message reads "<Name>: <message>".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
// The message text DatabaseError would use.
std::string DatabaseErrorText(const std::string& message, const TComponent* component);
