#pragma once

#include "platform/portio/TPortIO.h"

#include <memory>

// The process's port access, standing in for the port-I/O driver: the direct
// port reads and writes of the key and PPS code all go through it.
class TPortAccess {
public:
    // Built on first use from the current machine configuration
    // (TPortIOMap::FromConfig, fake ports on the current clock). A failure
    // (EPortIOError, or the configuration's own error) is raised to the caller
    // and the next call tries again.
    static std::shared_ptr<TPortIO> Current();
    // Replaces it (tests, tools); nullptr forgets it so the next use builds it again.
    static void SetCurrent(std::shared_ptr<TPortIO> io);

    static std::uint8_t ReadByte(std::uint16_t port) { return Current()->ReadByte(port); }
    static void WriteByte(std::uint16_t port, std::uint8_t value) {
        Current()->WriteByte(port, value);
    }
};
