#pragma once

#include "platform/serial/TSerialSettings.h"

#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

// What a set of line settings became on Linux: the baud rate really used and
// one plain sentence for every setting termios could only approximate or had
// to ignore, for the caller to log.
struct TSerialApplied {
    std::uint32_t BaudRate = 0;
    std::vector<std::string> Notes;
};

// Turns Windows-style line settings into a raw-mode termios.
//
// Approximations (each one reported in Notes):
// - a baud rate termios lacks (14400, 56000, 128000, 256000, ...) becomes the
//   nearest standard rate, the lower one on a tie;
// - 1.5 stop bits become 2;
// - DSR output flow, DTR handshake, RTS toggle and stopping transmission after
//   our own XOFF have no termios form: DTR and RTS are held high instead.
// Not reported because they match Windows: CTS output flow and RTS handshake
// both become CRTSCTS; a byte with a parity error reads as NUL, which is what
// the error-character replacement gives with its default character 0.
// NUL stripping and DSR sensitivity are done by TSerialPort when reading.
class TTermiosMapping {
public:
    // Fills `tio` (raw mode, reads return at once) from `settings`. Throws
    // ESerialError for settings no Linux serial driver can do (4 data bits).
    static TSerialApplied Apply(const TSerialSettings& settings, termios& tio);

    // The standard termios rate nearest to `rate` (ties go to the lower rate).
    static std::uint32_t NearestStandardBaud(std::uint32_t rate);
    // The termios speed constant of a standard rate; B0 when `rate` is not one.
    static speed_t SpeedOf(std::uint32_t rate);
    // The rate of a termios speed constant; 0 when unknown.
    static std::uint32_t RateOf(speed_t speed);
};
