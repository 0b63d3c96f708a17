/*
 * Keeps one process-wide port driver. Load or LoadWith publishes a port map through an atomic
 * shared pointer, and a failed Load keeps the exception text for LoadError. Initialize sets Ready
 * only if a map is present, and GetPortVal and SetPortVal refuse unless both Ready and a map hold.
 * Port access goes byte by byte through the map, lowest port first. The free functions below all
 * forward to Instance().
 */
#include "Static/TWinIo.h"

#include "Static/ELPTPortError.h"
#include "platform/os/TMachineConfig.h"
#include "platform/portio/TPortIOMap.h"

#include <exception>

// The function-local static is built on the first call, and C++ makes that first construction
// thread-safe.
TWinIo& TWinIo::Instance() {
    static TWinIo instance;
    return instance;
}

void TWinIo::Load() {
    // Once loaded, a repeated Load leaves both the map and the stored error unchanged.
    if (Loaded())
        return;
    try {
        auto config = TMachineConfig::Current();
        std::shared_ptr<TPortIO> map = TPortIOMap::FromConfig(*config);
        Error.store(nullptr);
        Ports.store(std::move(map));
    } catch (const std::exception& e) {
        // On failure Ports stays null, so Loaded() and Initialize() report false.
        Error.store(std::make_shared<const std::string>(e.what()));
    }
}

void TWinIo::LoadWith(std::shared_ptr<TPortIO> ports) {
    Error.store(nullptr);
    Ports.store(std::move(ports));
}

void TWinIo::Unload() {
    Ready = false;
    Ports.store(nullptr);
}

std::string TWinIo::LoadError() const {
    auto error = Error.load();
    return error ? *error : std::string();
}

bool TWinIo::Initialize() {
    // Ready copies whether a map is loaded right now, so calling Initialize before Load yields
    // false.
    Ready = Loaded();
    return Ready;
}

void TWinIo::Shutdown() {
    Ready = false;
}

bool TWinIo::GetPortVal(uint16_t port, uint32_t& value, uint8_t size) {
    // Holding this snapshot keeps the map alive for the whole access even if Unload runs
    // meanwhile.
    auto ports = Ports.load();
    if (!Ready || !ports || (size != 1 && size != 2 && size != 4))
        return false;
    value = 0;
    // Example: size 2 at port 0x378 reading 0x12 there and 0x34 at 0x379 gives value 0x3412.
    for (uint8_t i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(ports->ReadByte(static_cast<uint16_t>(port + i))) << (8 * i);
    return true;
}

bool TWinIo::SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    auto ports = Ports.load();
    if (!Ready || !ports || (size != 1 && size != 2 && size != 4))
        return false;
    for (uint8_t i = 0; i < size; ++i)
        ports->WriteByte(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    return true;
}

bool WinIoLoaded() {
    return TWinIo::Instance().Loaded();
}
void LoadWinIo() {
    TWinIo::Instance().Load();
}
void UnloadWinIo() {
    TWinIo::Instance().Unload();
}
bool InitializeWinIo() {
    return TWinIo::Instance().Initialize();
}
void ShutdownWinIo() {
    TWinIo::Instance().Shutdown();
}
bool GetPortVal(uint16_t port, uint32_t& value, uint8_t size) {
    return TWinIo::Instance().GetPortVal(port, value, size);
}
bool SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    return TWinIo::Instance().SetPortVal(port, value, size);
}

// Short-circuit order means Initialize runs only when a map is loaded.
void InitializeWinIoOrRaise() {
    if (!WinIoLoaded() || !InitializeWinIo())
        throw ELPTPortError("WINIO could not be loaded");
}
