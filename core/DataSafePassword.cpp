#include "core/DataSafePassword.h"

#include "platform/os/TMachineConfig.h"

std::string DataSafePassword() {
    try {
        if (auto value = TMachineConfig::Current()->Value("DATASAFE_PASSWORD"))
            return *value;
    } catch (const std::exception&) {
        // A machine without a readable configuration uses the default.
    }
    return DefaultDataSafePassword;
}
