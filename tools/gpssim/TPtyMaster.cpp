#include "tools/gpssim/TPtyMaster.h"

#include "platform/serial/TTermiosMapping.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

TPtyMaster::TPtyMaster() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) {
        if (Master >= 0) {
            ::close(Master);
        }
        throw std::runtime_error("cannot make a pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(Master, name, sizeof name) != 0) {
        ::close(Master);
        throw std::runtime_error("cannot name the pseudo-terminal");
    }
    Slave = name;
    // Raw on the slave side from the start, so nothing is echoed or translated
    // before the link sets its own mode.
    termios tio{};
    ::tcgetattr(Master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(Master, TCSANOW, &tio);
}

TPtyMaster::~TPtyMaster() {
    if (Master >= 0) {
        ::close(Master);
    }
}

uint32_t TPtyMaster::LinkBaud() const {
    // The master shares the slave's line settings.
    termios tio{};
    if (::tcgetattr(Master, &tio) != 0) {
        return 0;
    }
    return TTermiosMapping::RateOf(::cfgetospeed(&tio));
}

std::size_t TPtyMaster::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(Master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // full (or no slave): the rest is lost like an overrun
        }
    }
    Dropped += bytes.size() - done;
    return done;
}

std::string TPtyMaster::Read() {
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(Master, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EAGAIN: nothing more; EIO: the slave is closed
        }
    }
    return got;
}
