#pragma once

#include "platform/serial/TSerialDevice.h"
#include "platform/serial/TSerialNames.h"

#include <string>

// A serial port over termios: opened exclusively (TIOCEXCL and flock, so a
// second open in this or another program fails as busy), raw mode, never
// waiting on reads or writes.
//
// Writes go straight to the driver; what it cannot take at once (a full buffer,
// flow control holding us off) is queued here, up to OutputQueueLimit bytes,
// and sent by the next Read, Write, BytesWaiting, FlushOutput or Close, so no
// accepted byte is lost or reordered. Close waits up to one second for queued
// bytes to leave; what is still queued after that is dropped.
class TSerialPort : public TSerialDevice {
public:
    // COM names are looked up in the process-wide machine configuration.
    TSerialPort();
    // `lookup` maps "COMn" to a device path instead (tools, tests).
    explicit TSerialPort(TDeviceLookup lookup);
    ~TSerialPort() override;

    // Opens a COM name or a device path with the current settings. Throws
    // ESerialError naming the device: missing, busy, not permitted, not a
    // serial device, unmapped COM name, or settings it cannot take.
    TSerialApplied Open(const std::string& name);
    bool IsOpen() const override { return fd_ >= 0; }
    void Close() override;
    // The device path of the open port; empty when closed.
    const std::string& DevicePath() const { return path_; }
    // The file descriptor, for poll(); -1 when closed.
    int Handle() const { return fd_; }

    TSerialApplied Configure(const TSerialSettings& settings) override;
    const TSerialSettings& Settings() const override { return settings_; }
    std::uint32_t SetBaudRate(std::uint32_t rate) override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    // Sends what the driver takes of the queue; true when the queue is empty.
    bool FlushOutput();
    // FlushOutput, waiting up to `timeoutMs` for the driver to take the rest.
    bool DrainOutput(int timeoutMs);
    void SetOutputQueueLimit(std::size_t bytes) { queueLimit_ = bytes; }

    void PurgeInput() override;
    void PurgeOutput() override;
    std::size_t BytesWaiting() override;
    std::size_t OutputPending() override;

    std::optional<TModemStatus> ModemStatus() override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;

private:
    int OpenDevice(const std::string& name, const std::string& path);
    TSerialApplied ApplySettings();
    void ApplyLines();
    bool SetLine(int bit, bool on);
    std::size_t Filter(char* data, std::size_t count);
    [[noreturn]] void Fail(const std::string& what, int error) const;

    TDeviceLookup lookup_;
    TSerialSettings settings_;
    std::string path_;
    int fd_ = -1;
    std::string queue_;
    std::size_t queueLimit_ = 65536;
};
