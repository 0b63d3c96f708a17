/*
 * Makes a pseudo-terminal master in raw mode and records its slave path for the port under test.
 * Send writes the whole string, and Receive gathers bytes until it has the count or the line stays
 * idle.
 */
#include "tests/platform/serial/TPseudoTerminal.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

TPseudoTerminal::TPseudoTerminal() {
    // O_NOCTTY keeps the master from becoming the process's controlling terminal, and O_CLOEXEC
    // keeps child processes from inheriting it.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("cannot make a pseudo-terminal");
    }
    // ptsname returns static storage, so the path is copied into the string at once.
    slave_ = ::ptsname(master_);
    // Without an open slave the master reads EIO; keep the line raw on both sides.
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
}

TPseudoTerminal::~TPseudoTerminal() {
    ::close(master_);
}

void TPseudoTerminal::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            throw std::runtime_error("pseudo-terminal write failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string TPseudoTerminal::Receive(std::size_t count, int idleMs) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, idleMs) <= 0) {
            break;
        }
        // Asking for no more than is still missing keeps Receive from taking bytes past count.
        ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}
