#pragma once

#include "core/EUserMessage.h"

#include <exception>
#include <string>

// The program's re-raise convention for handlers: call inside a catch block.
// An EUserMessage goes on unchanged; anything else becomes a new exception of
// the unit's own class E with "%.200s:%s" (the caught message cut to 200
// characters, then the place text naming the failing method).
template <class E>
[[noreturn]] void ReRaise(const std::string& place);

// The caught exception's message, or a fixed text for foreign throws.
std::string CurrentExceptionMessage();

// "%.200s:%s" of a message and a place.
std::string PlacedMessage(const std::string& message, const std::string& place);

template <class E>
[[noreturn]] void ReRaise(const std::string& place) {
    try {
        throw;
    } catch (const EUserMessage&) {
        throw;
    } catch (...) {
        throw E(PlacedMessage(CurrentExceptionMessage(), place));
    }
}
