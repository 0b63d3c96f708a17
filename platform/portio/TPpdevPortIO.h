#pragma once

#include "platform/portio/TPortIO.h"

#include <string>

// The three printer-port registers at base+0 (data), base+1 (status) and
// base+2 (control) through the Linux parallel-port device (/dev/parportN),
// claimed for this process while the object lives.
//
// ppdev reads the data and status registers from the hardware, but the control
// register only as last written: hardware that uses control lines as inputs
// (buttons on STROBE/AUTOFD) needs the "ioperm" configuration instead.
// Writing the read-only status register does nothing, as on the hardware.
class TPpdevPortIO : public TPortIO {
public:
    // Throws EPortIOError naming the device when it is missing, busy or refused.
    TPpdevPortIO(const std::string& device, std::uint16_t base);
    ~TPpdevPortIO() override;
    TPpdevPortIO(const TPpdevPortIO&) = delete;
    TPpdevPortIO& operator=(const TPpdevPortIO&) = delete;

    std::uint8_t ReadByte(std::uint16_t port) override;
    void WriteByte(std::uint16_t port, std::uint8_t value) override;

private:
    void Call(unsigned long request, unsigned char* value, const char* what) const;
    [[noreturn]] void NotOurs(std::uint16_t port) const;

    std::string device_;
    std::uint16_t base_;
    int fd_ = -1;
};
