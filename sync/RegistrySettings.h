#pragma once

#include <cstdint>
#include <string_view>

class TRegistry;

// The current user's settings that the aircraft computer needs: a short
// keyboard repeat (KeyboardDelay "1" and KeyboardSpeed "30" in
// "control panel\Keyboard") and no automatic start from drives D: to G:
// (NoDriveAutoRun 120 in the Explorer policies). Keys that do not exist are not
// made; registry errors are ignored.
void ApplyRegistrySettings();

// On an open key: writes the value when it is missing or holds other data of
// the same type; a value of another type is left alone, and a value that
// cannot be read is ignored.
void EnsureRegistryString(TRegistry& registry, std::string_view name, std::string_view text);
void EnsureRegistryInteger(TRegistry& registry, std::string_view name, int32_t value);
