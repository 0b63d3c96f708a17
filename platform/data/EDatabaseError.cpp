/*
 * Builds dataset error messages, putting the component's name in front when it has one, and throws
 * them as EDatabaseError.
 */
#include "platform/data/EDatabaseError.h"

#include "platform/rtl/TComponent.h"

// A null component or an empty name leaves the message unchanged.
std::string DatabaseErrorText(const std::string& message, const TComponent* component) {
    if (component != nullptr && !component->Name().empty()) {
        return component->Name() + ": " + message;
    }
    return message;
}

void DatabaseError(const std::string& message, const TComponent* component) {
    throw EDatabaseError(DatabaseErrorText(message, component));
}
