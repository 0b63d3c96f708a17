#pragma once

#include <csignal>

// While one lives, SIGINT and SIGTERM only note that they came: a statement
// that changes the database is not cut off in the middle of a row, and the
// run can say how far it got. The statement checks Received() where it can
// stop cleanly. A second signal ends the program at once, as without it.
class TInterrupt {
public:
    TInterrupt();
    ~TInterrupt();
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    // The signal that came while one lived (the first), or 0.
    static int Received() noexcept;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};
