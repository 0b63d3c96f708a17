#pragma once

#include "platform/portio/TPortIO.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The port-I/O driver of the navigation program. Loaded once at program start,
// initialised at form creation and shut down at the end; in between, the GPS
// clock's PPS read and the parallel-port keys read and write I/O ports through
// it. The ports are served by the machine configuration's port map: ports that
// no real device is configured for go to a register file that only records,
// so nothing touches hardware unless the configuration asks for it.
class TWinIo {
public:
    // The process's driver.
    static TWinIo& Instance();

    // Builds the port map from the machine configuration. A configuration that
    // names a device which cannot be opened leaves the driver unloaded.
    void Load();
    // Uses the given ports instead (tests and the simulator).
    void LoadWith(std::shared_ptr<TPortIO> ports);
    void Unload();
    bool Loaded() const { return Ports.load() != nullptr; }
    // Why the last Load failed, empty after a success.
    std::string LoadError() const;

    // True when the driver is ready for port access.
    bool Initialize();
    void Shutdown();
    bool Initialized() const { return Ready.load(); }

    // One port access of 1, 2 or 4 bytes (consecutive ports, lowest first).
    // False when the driver is not ready or the size is not 1, 2 or 4.
    bool GetPortVal(uint16_t port, uint32_t& value, uint8_t size);
    bool SetPortVal(uint16_t port, uint32_t value, uint8_t size);

private:
    std::atomic<std::shared_ptr<TPortIO>> Ports;
    std::atomic<bool> Ready{false};
    std::atomic<std::shared_ptr<const std::string>> Error;
};

// The driver's entry points under the names the program calls them by.
bool WinIoLoaded();
void LoadWinIo();
void UnloadWinIo();
bool InitializeWinIo();
void ShutdownWinIo();
bool GetPortVal(uint16_t port, uint32_t& value, uint8_t size);
bool SetPortVal(uint16_t port, uint32_t value, uint8_t size);

// Initialises the driver for the program's start; raises ELPTPortError
// "WINIO could not be loaded" when it was not loaded or is not ready.
void InitializeWinIoOrRaise();
