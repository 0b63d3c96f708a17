#pragma once

#include <atomic>
#include <csignal>

// While one lives, SIGINT and SIGTERM only note that they came: a statement
// that changes the database is not cut off in the middle of a row, and the
// run can say how far it got and what stays. A second signal ends the
// program at once, as without it.
//
// Each statement says how it answers the signal (StopAt): at its next row,
// where the statement (Received) and the engine's row loops (Flag, through
// a TQLMInterrupt) look; or at its end, and then the handler says at once
// that the signal was seen, so that the user does not wait without word.
class TInterrupt {
public:
    enum class TStop { AtNextRow, AtEnd };

    TInterrupt();
    ~TInterrupt();
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    // How the statement about to run answers a signal.
    void StopAt(TStop stop) noexcept;

    // The signal that came while one lived (the first), or 0.
    static int Received() noexcept;
    // Set when a signal came.
    static const std::atomic<bool>& Flag() noexcept;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};
