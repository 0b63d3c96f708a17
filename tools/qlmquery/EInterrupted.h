#pragma once

#include <stdexcept>
#include <string>

// A run of statements stopped by a signal (Ctrl-C, SIGTERM); the message says
// how far it got.
class EInterrupted : public std::runtime_error {
public:
    EInterrupted(const std::string& message, int signal)
        : std::runtime_error(message), Signal(signal) {}

    // The signal's number.
    int Signal;
};
