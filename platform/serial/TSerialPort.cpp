/*
 * Implements TSerialPort on a non-blocking termios descriptor. Open resolves the name, opens and
 * locks the device, then applies the settings and modem lines, closing the descriptor again if any
 * of that throws. Write hands bytes to the driver and queues what it refuses, up to queueLimit_.
 * FlushOutput empties that queue from Read, Write, BytesWaiting, DrainOutput and Close, so queued
 * bytes always leave before newer ones. Configure only stores and checks settings while the port
 * is closed, and Open applies them; failing system calls become ESerialError through Fail.
 */
#include "platform/serial/TSerialPort.h"

#include "platform/os/TMachineConfig.h"
#include "platform/serial/ESerialError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// When the program opened a path directly, name and path are equal and the path is shown once;
// otherwise the message reads like "COM3 (/dev/ttyS2)".
std::string Describe(const std::string& name, const std::string& path) {
    return name == path ? path : name + " (" + path + ")";
}

// Groups errno values into messages a user can act on; any other value falls back to strerror.
std::string OpenFailure(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "Serial device " + device + " does not exist";
    case EBUSY:
    case EWOULDBLOCK:
        return "Serial device " + device + " is in use by another program";
    case EACCES:
    case EPERM:
        return "No permission to open serial device " + device;
    default:
        return "Cannot open serial device " + device + ": " + std::strerror(error);
    }
}

} // namespace

TSerialPort::TSerialPort()
    : lookup_([](const std::string& key) { return TMachineConfig::Current()->Value(key); }) {}

TSerialPort::TSerialPort(TDeviceLookup lookup) : lookup_(std::move(lookup)) {}

TSerialPort::~TSerialPort() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the descriptor is closed by Close regardless.
    }
}

TSerialApplied TSerialPort::Open(const std::string& name) {
    if (IsOpen()) {
        throw ESerialError("Serial port " + path_ + " is already open", EBUSY);
    }
    std::string path = TSerialNames::Resolve(name, lookup_);
    int fd = OpenDevice(name, path);
    // fd_ and path_ are set before ApplySettings because it writes through fd_ and Fail names
    // path_; the catch below undoes both, so a failed Open leaves the port closed.
    fd_ = fd;
    path_ = path;
    try {
        TSerialApplied applied = ApplySettings();
        ApplyLines();
        return applied;
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        path_.clear();
        throw;
    }
}

int TSerialPort::OpenDevice(const std::string& name, const std::string& path) {
    std::string device = Describe(name, path);
    // O_NONBLOCK keeps open from waiting for carrier and makes later reads and writes return at
    // once; O_NOCTTY keeps the device from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        throw ESerialError(OpenFailure(device, error), error);
    }
    // The descriptor is not in fd_ yet, so refuse must close it itself before throwing.
    auto refuse = [fd](std::string message, int error) {
        ::close(fd);
        throw ESerialError(std::move(message), error);
    };
    struct stat st {};
    termios tio{};
    // tcgetattr fails on anything that is not a terminal, so character devices such as /dev/null
    // are refused as well.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::tcgetattr(fd, &tio) != 0) {
        refuse(device + " is not a serial device", ENOTTY);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another holder has the lock; it is reported as EBUSY so the message
        // says "in use".
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        refuse(OpenFailure(device, error), error);
    }
    // Keeps out other openers that do not use flock; root passes it, flock still holds.
    ::ioctl(fd, TIOCEXCL);
    return fd;
}

void TSerialPort::Close() {
    if (!IsOpen()) {
        return;
    }
    // Gives queued bytes up to one second to leave; FlushOutput throws through Fail when the line
    // itself has failed.
    try {
        DrainOutput(1000);
    } catch (const ESerialError&) {
        // The line failed; nothing more can be sent, the port closes anyway.
    }
    queue_.clear();
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_); // also releases the flock
    fd_ = -1;
    path_.clear();
}

TSerialApplied TSerialPort::Configure(const TSerialSettings& settings) {
    // The previous settings come back on any throw, so settings_ always holds the last accepted
    // set. While closed, Apply runs on a scratch termios only to validate the settings and produce
    // the notes.
    TSerialSettings previous = settings_;
    settings_ = settings;
    try {
        if (!IsOpen()) {
            termios scratch{};
            return TTermiosMapping::Apply(settings_, scratch);
        }
        TSerialApplied applied = ApplySettings();
        ApplyLines();
        return applied;
    } catch (...) {
        settings_ = previous;
        throw;
    }
}

std::uint32_t TSerialPort::SetBaudRate(std::uint32_t rate) {
    // Going through Configure means a refused rate leaves settings_ unchanged. The rate returned
    // is the one finally used: the nearest table rate, or the driver's own rate.
    TSerialSettings changed = settings_;
    changed.BaudRate = rate;
    return Configure(changed).BaudRate;
}

TSerialApplied TSerialPort::ApplySettings() {
    termios tio{};
    // The current termios is read first, so flags that Apply does not clear or set keep the
    // driver's values.
    if (::tcgetattr(fd_, &tio) != 0) {
        Fail("cannot read line settings", errno);
    }
    TSerialApplied applied = TTermiosMapping::Apply(settings_, tio);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
        Fail("cannot set line settings", errno);
    }
    // Drivers may quietly refuse a rate; report what the line really runs at.
    termios now{};
    // RateOf gives 0 for a speed missing from the table; in that case the mapped rate is kept.
    if (::tcgetattr(fd_, &now) == 0) {
        std::uint32_t actual = TTermiosMapping::RateOf(cfgetospeed(&now));
        if (actual != 0 && actual != applied.BaudRate) {
            applied.Notes.push_back("The driver runs at " + std::to_string(actual) +
                                    " baud instead of " + std::to_string(applied.BaudRate));
            applied.BaudRate = actual;
        }
    }
    return applied;
}

void TSerialPort::ApplyLines() {
    // DTR is high for Enable and also for Handshake, which the mapping notes as unavailable. Under
    // RTS handshake the line is left alone because CRTSCTS lets the driver drive it. The results
    // are ignored, since a device without modem lines just returns false.
    SetDtr(settings_.DtrControl != TSerialDtrControl::Disable);
    if (settings_.RtsControl != TSerialRtsControl::Handshake) {
        SetRts(settings_.RtsControl != TSerialRtsControl::Disable);
    }
}

std::size_t TSerialPort::Read(void* buffer, std::size_t count) {
    if (!IsOpen() || count == 0) {
        return 0;
    }
    // Flushing here keeps queued output moving for callers that only poll for input.
    FlushOutput();
    for (;;) {
        ssize_t n = ::read(fd_, buffer, count);
        if (n > 0) {
            return Filter(static_cast<char*>(buffer), static_cast<std::size_t>(n));
        }
        // A zero result, EAGAIN or EWOULDBLOCK all mean nothing is there; EINTR retries the read,
        // and any other error throws.
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            Fail("read failed", errno);
        }
    }
}

std::size_t TSerialPort::Filter(char* data, std::size_t count) {
    // When DSR is low, the whole chunk already read is dropped. A device with no modem status
    // (nullopt) drops nothing.
    if (settings_.DsrSensitivity) {
        std::optional<TModemStatus> status = ModemStatus();
        if (status && !status->Dsr) {
            return 0;
        }
    }
    if (settings_.NullStrip) {
        // std::remove compacts the buffer in place: "A\0B" with count 3 becomes "AB" and returns
        // 2.
        return static_cast<std::size_t>(std::remove(data, data + count, '\0') - data);
    }
    return count;
}

std::size_t TSerialPort::Write(const void* buffer, std::size_t count) {
    if (!IsOpen()) {
        return 0;
    }
    const char* data = static_cast<const char*>(buffer);
    std::size_t sent = 0;
    // Bytes go straight to the driver only when the queue is empty; otherwise they would overtake
    // the queued ones.
    if (FlushOutput()) {
        while (sent < count) {
            ssize_t n = ::write(fd_, data + sent, count - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                Fail("write failed", errno);
            } else {
                break;
            }
        }
    }
    // queueLimit_ may be lowered below the current queue size, hence the clamp to 0. With a limit
    // of 65536, 65000 bytes queued and 1000 unsent, 536 are queued and sent + 536 is returned; the
    // caller must offer the rest again.
    std::size_t room = queueLimit_ > queue_.size() ? queueLimit_ - queue_.size() : 0;
    std::size_t queued = std::min(room, count - sent);
    queue_.append(data + sent, queued);
    return sent + queued;
}

// Each pass erases what the driver took. The loop stops with false on EAGAIN while bytes remain,
// and with the queue's emptiness when the port is closed.
bool TSerialPort::FlushOutput() {
    while (IsOpen() && !queue_.empty()) {
        ssize_t n = ::write(fd_, queue_.data(), queue_.size());
        if (n > 0) {
            queue_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail("write failed", errno);
        } else {
            return false;
        }
    }
    return queue_.empty();
}

bool TSerialPort::DrainOutput(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // With a timeoutMs of 0 or less, only one flush is tried before returning false.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FlushOutput()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

void TSerialPort::PurgeInput() {
    if (IsOpen()) {
        ::tcflush(fd_, TCIFLUSH);
    }
}

void TSerialPort::PurgeOutput() {
    // The queue is cleared even while the port is closed, so nothing stale goes out after the next
    // Open.
    queue_.clear();
    if (IsOpen()) {
        ::tcflush(fd_, TCOFLUSH);
    }
}

std::size_t TSerialPort::BytesWaiting() {
    if (!IsOpen()) {
        return 0;
    }
    FlushOutput();
    int n = 0;
    // FIONREAD counts what the driver holds; bytes that Filter would drop are still counted.
    if (::ioctl(fd_, FIONREAD, &n) != 0) {
        Fail("cannot count received bytes", errno);
    }
    return static_cast<std::size_t>(n);
}

std::size_t TSerialPort::OutputPending() {
    if (!IsOpen()) {
        return 0;
    }
    int n = 0;
    if (::ioctl(fd_, TIOCOUTQ, &n) != 0) {
        // A device that cannot report its driver queue counts as having nothing pending there,
        // instead of throwing.
        n = 0;
    }
    return queue_.size() + static_cast<std::size_t>(n);
}

std::optional<TModemStatus> TSerialPort::ModemStatus() {
    int bits = 0;
    // nullopt covers both a closed port and a device where TIOCMGET fails, such as a
    // pseudo-terminal.
    if (!IsOpen() || ::ioctl(fd_, TIOCMGET, &bits) != 0) {
        return std::nullopt;
    }
    TModemStatus status;
    status.Cts = (bits & TIOCM_CTS) != 0;
    status.Dsr = (bits & TIOCM_DSR) != 0;
    status.Ring = (bits & TIOCM_RNG) != 0;
    status.Rlsd = (bits & TIOCM_CAR) != 0;
    return status;
}

bool TSerialPort::SetDtr(bool on) {
    return SetLine(TIOCM_DTR, on);
}

bool TSerialPort::SetRts(bool on) {
    return SetLine(TIOCM_RTS, on);
}

bool TSerialPort::SetLine(int bit, bool on) {
    // TIOCMBIS raises the given modem bit and TIOCMBIC clears it; false when the port is closed or
    // the driver refuses.
    return IsOpen() && ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

void TSerialPort::Fail(const std::string& what, int error) const {
    // The errno is kept as the exception's Code, so callers can tell EIO from EBADF without
    // parsing the message.
    throw ESerialError("Serial device " + path_ + ": " + what + ": " + std::strerror(error), error);
}
