/*
 * Talks to one printer port through a ppdev device. The constructor opens and claims the device,
 * and the destructor releases and closes it. ReadByte and WriteByte turn the port's offset from
 * base into the matching ppdev ioctl. Any failed ioctl or out-of-range port throws EPortIOError.
 */
#include "platform/portio/TPpdevPortIO.h"

#include "platform/portio/EPortIOError.h"
#include "platform/portio/THexText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Turns the errno from open or PPCLAIM into a message an operator can act on. Codes not listed
// fall back to strerror.
std::string OpenFailure(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
        return "Parallel port device " + device + " does not exist";
    case ENXIO:
    case ENODEV:
        return "There is no parallel port behind " + device;
    case EACCES:
    case EPERM:
        return "No permission to open parallel port device " + device;
    case EBUSY:
        return "Parallel port device " + device + " is in use by another program";
    default:
        return "Cannot open parallel port device " + device + ": " + std::strerror(error);
    }
}

} // namespace

TPpdevPortIO::TPpdevPortIO(const std::string& device, std::uint16_t base)
    : device_(device), base_(base) {
    fd_ = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        throw EPortIOError(OpenFailure(device, errno));
    }
    if (::ioctl(fd_, PPCLAIM) != 0) {
        // errno is saved first because close may overwrite it.
        int error = errno;
        ::close(fd_);
        throw EPortIOError(OpenFailure(device, error));
    }
}

TPpdevPortIO::~TPpdevPortIO() {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
}

std::uint8_t TPpdevPortIO::ReadByte(std::uint16_t port) {
    unsigned char value = 0;
    // The difference is computed in int, so a port below base comes out negative and reaches
    // NotOurs instead of wrapping.
    switch (port - base_) {
    case 0:
        Call(PPRDATA, &value, "data");
        break;
    case 1:
        Call(PPRSTATUS, &value, "status");
        break;
    case 2:
        Call(PPRCONTROL, &value, "control");
        break;
    default:
        NotOurs(port);
    }
    return value;
}

void TPpdevPortIO::WriteByte(std::uint16_t port, std::uint8_t value) {
    unsigned char byte = value;
    switch (port - base_) {
    case 0:
        Call(PPWDATA, &byte, "data");
        break;
    case 1:
        break;
    case 2:
        Call(PPWCONTROL, &byte, "control");
        break;
    default:
        NotOurs(port);
    }
}

// Every register access passes through here, so a device that is lost or no longer claimed shows
// up as an exception naming the device and the register.
void TPpdevPortIO::Call(unsigned long request, unsigned char* value, const char* what) const {
    if (::ioctl(fd_, request, value) != 0) {
        throw EPortIOError("Parallel port " + device_ + ": " + what +
                           " register access failed: " + std::strerror(errno));
    }
}

void TPpdevPortIO::NotOurs(std::uint16_t port) const {
    throw EPortIOError("Port " + THexText::Port(port) + " is not a register of the parallel port " +
                       device_ + " at " + THexText::Port(base_));
}
