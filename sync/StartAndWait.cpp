/*
 * Starts a program and waits on it while the application's messages are handled. With no limit it
 * waits in steps of kPollMs; with a limit it waits until a deadline on TClock in steps of at most
 * kTimedPollMs. In both cases the exit code is read after the wait, and it is STILL_ACTIVE for a
 * program that has not ended.
 */
#include "sync/StartAndWait.h"

#include "platform/app/TApplication.h"
#include "platform/os/TClock.h"
#include "platform/os/TProcess.h"

#include <algorithm>

namespace {

constexpr int kPollMs = 100;
// Between two looks at a program with a time limit, so the wait does not spin.
constexpr int64_t kTimedPollMs = 10;

std::optional<TProcess> Start(const std::string& fileName, const std::string& parameters,
                              const std::string& workingFolder, int showMode) {
    try {
        // Any Exception from starting becomes none; exceptions of other types pass on to the
        // caller.
        return TProcess::Start(fileName, parameters, workingFolder, showMode);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void WaitWithoutLimit(TProcess& process) {
    // WaitFor returns true once the process has ended. Messages are handled between waits, and a
    // terminating application ends the wait, not the program.
    while (!process.WaitFor(kPollMs)) {
        Application->ProcessMessages();
        if (Application->Terminated()) {
            return;
        }
    }
}

void WaitUntilDeadline(TProcess& process, int64_t deadline) {
    TClock& clock = TClock::Current();
    for (;;) {
        Application->ProcessMessages();
        const int64_t left = deadline - clock.Milliseconds();
        // The exit code is checked before any wait, so timeoutSeconds 0 gives a deadline already
        // reached and returns after one message pass and one look.
        if (process.ExitCode() != STILL_ACTIVE || Application->Terminated() || left <= 0) {
            return;
        }
        // Waits at most 10 ms, or less near the deadline: with 4 ms left it waits 4 ms. The
        // smaller of the two values always fits in an int.
        process.WaitFor(static_cast<int>(std::min(left, kTimedPollMs)));
    }
}

} // namespace

std::optional<uint32_t> StartAndWait(const std::string& fileName, const std::string& parameters,
                                     const std::string& workingFolder, int showMode,
                                     int timeoutSeconds) {
    std::optional<TProcess> process = Start(fileName, parameters, workingFolder, showMode);
    if (!process) {
        return std::nullopt;
    }
    if (timeoutSeconds < 0) {
        WaitWithoutLimit(*process);
    } else {
        // The seconds are widened to 64 bits before multiplying, so a large timeout cannot
        // overflow int; 30 s puts the deadline 30000 ms ahead.
        const int64_t deadline = TClock::Current().Milliseconds() + int64_t{timeoutSeconds} * 1000;
        WaitUntilDeadline(*process, deadline);
    }
    return process->ExitCode();
}
