#pragma once

#include <cstdint>

// Single-byte reads and writes of x86 I/O ports by address, the way the
// program's key and PPS code talks to its hardware. Backends: TPpdevPortIO
// (Linux parallel-port device), TIopermPortIO (direct instructions),
// TFakePortIO (scripted registers), and TPortIOMap routing between them.
// Implementations are safe to call from several threads.
class TPortIO {
public:
    virtual ~TPortIO() = default;
    virtual std::uint8_t ReadByte(std::uint16_t port) = 0;
    virtual void WriteByte(std::uint16_t port, std::uint8_t value) = 0;
};
