#pragma once

#include "platform/serial/TSerialSettings.h"
#include "platform/serial/TTermiosMapping.h"

#include <cstddef>
#include <optional>

// Modem status inputs of a port.
struct TModemStatus {
    bool Cts = false;
    bool Dsr = false;
    bool Ring = false;
    bool Rlsd = false; // carrier detect
};

// One open serial line, as the serial components use it. TSerialPort is the
// termios implementation; tests of the components may put their own behind it.
// Reads and writes never wait. Failures of the line itself (a device that went
// away) throw ESerialError.
class TSerialDevice {
public:
    virtual ~TSerialDevice() = default;

    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    // Applies all line settings (at once when open, else at the next open).
    virtual TSerialApplied Configure(const TSerialSettings& settings) = 0;
    virtual const TSerialSettings& Settings() const = 0;
    // Changes only the baud rate; returns the rate really used.
    virtual std::uint32_t SetBaudRate(std::uint32_t rate) = 0;

    // Copies up to `count` received bytes; 0 when nothing is there.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Takes up to `count` bytes for sending and returns how many it took; bytes
    // the driver cannot take yet are queued and sent by later calls, in order.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

    virtual void PurgeInput() = 0;
    virtual void PurgeOutput() = 0;
    // Received bytes ready to read.
    virtual std::size_t BytesWaiting() = 0;
    // Bytes taken by Write and not yet sent (queued here or in the driver).
    virtual std::size_t OutputPending() = 0;

    // Modem inputs; nullopt when the device has none (a pseudo-terminal).
    virtual std::optional<TModemStatus> ModemStatus() = 0;
    // Drives an output line; false when the device has none.
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
};
