#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What an action raises, for the engine tests.

// The native error code of the engine error the action raises; 0 when it
// raises none.
int32_t CodeOf(const std::function<void()>& action);

// The message of the error the action raises; empty when it raises none.
std::string MessageOf(const std::function<void()>& action);

// MessageOf, but "(no error)" when the action raises none, so that a test
// that expects an error and gets none says so.
std::string ErrorOf(const std::function<void()>& action);
