/*
 * Sets a few current-user registry values, each only under a key that already exists. A value is
 * written only when it is missing or holds other data of the same type. Registry errors are
 * swallowed for each value and again around the whole run.
 */
#include "sync/RegistrySettings.h"

#include "platform/os/TRegistry.h"

namespace {

// Opens an existing key of the current user; false when it is not there or
// its information cannot be read.
bool OpenExisting(TRegistry& registry, std::string_view key) {
    TRegKeyInfo info;
    // OpenKey with false does not create a missing key; GetKeyInfo is a further check that the
    // opened key can be read.
    return registry.OpenKey(key, false) && registry.GetKeyInfo(info);
}

} // namespace

void EnsureRegistryString(TRegistry& registry, std::string_view name, std::string_view text) {
    try {
        if (!registry.ValueExists(name)) {
            registry.WriteString(name, text);
        } else if (registry.GetDataType(name) == TRegDataType::rdString &&
                   registry.ReadString(name) != text) {
            registry.WriteString(name, text);
        }
    } catch (const ERegistryException&) {
    }
}

void EnsureRegistryInteger(TRegistry& registry, std::string_view name, int32_t value) {
    try {
        if (!registry.ValueExists(name)) {
            registry.WriteInteger(name, value);
        } else if (registry.GetDataType(name) == TRegDataType::rdInteger &&
                   registry.ReadInteger(name) != value) {
            registry.WriteInteger(name, value);
        }
    } catch (const ERegistryException&) {
    }
}

void ApplyRegistrySettings() {
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (OpenExisting(registry, "control panel\\Keyboard")) {
            EnsureRegistryString(registry, "KeyboardDelay", "1");
            EnsureRegistryString(registry, "KeyboardSpeed", "30");
        }
        // The key is closed before the next OpenKey, also when the first key was not opened, so no
        // key is left open while the second is opened.
        registry.CloseKey();
        if (OpenExisting(registry,
                         "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer")) {
            EnsureRegistryInteger(registry, "NoDriveAutoRun", 120);
        }
        registry.CloseKey();
    } catch (const Exception&) {
        // The settings are a convenience: the copy of the reports goes on.
    }
}
