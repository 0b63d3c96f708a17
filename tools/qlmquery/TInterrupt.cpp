#include "tools/qlmquery/TInterrupt.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace {

// Written by the signal handler, so of the types it may write.
volatile std::sig_atomic_t received = 0;
std::atomic<bool> flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Whether the handler says at once that the signal was seen.
volatile std::sig_atomic_t sayAtOnce = 0;

constexpr char kSeen[] =
    "qlmquery: interrupt seen: the statement runs to its end, then the run stops\n";

extern "C" void Note(int signal) {
    if (received == 0)
        received = signal;
    flag.store(true, std::memory_order_relaxed);
    if (sayAtOnce != 0) {
        const int saved = errno;
        // Nothing to be done when standard error is gone.
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kSeen, sizeof kSeen - 1);
        errno = saved;
    }
}

} // namespace

TInterrupt::TInterrupt() {
    received = 0;
    flag.store(false);
    sayAtOnce = 0;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    // The handler goes after its first call: a second Ctrl-C ends the program.
    action.sa_flags = SA_RESETHAND;
    // A signal the program was started to ignore (a background job of a
    // script, nohup) stays ignored.
    for (auto [signal, previous] : {std::pair{SIGINT, &previousInt_}, {SIGTERM, &previousTerm_}}) {
        sigaction(signal, nullptr, previous);
        if (previous->sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

TInterrupt::~TInterrupt() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

void TInterrupt::StopAt(TStop stop) noexcept {
    sayAtOnce = stop == TStop::AtEnd ? 1 : 0;
}

int TInterrupt::Received() noexcept {
    return received;
}

const std::atomic<bool>& TInterrupt::Flag() noexcept {
    return flag;
}
