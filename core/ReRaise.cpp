/*
 * Builds the texts the re-raise convention uses: the caught exception's message and its form
 * tagged with a place.
 */
#include "core/ReRaise.h"

std::string CurrentExceptionMessage() {
    try {
        // Rethrowing lets each handler read the current message. Called when no exception is being
        // handled, the throw ends the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

std::string PlacedMessage(const std::string& message, const std::string& place) {
    // For example, a 250-character message keeps its first 200 characters, followed by the colon
    // and the place.
    return message.substr(0, 200) + ":" + place;
}
