#include "tools/qlmquery/TInterrupt.h"

namespace {

// Written by the signal handler, so of the one type it may write.
volatile std::sig_atomic_t received = 0;

extern "C" void Note(int signal) {
    if (received == 0)
        received = signal;
}

} // namespace

TInterrupt::TInterrupt() {
    received = 0;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    // The handler goes after its first call: a second Ctrl-C ends the program.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

TInterrupt::~TInterrupt() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

int TInterrupt::Received() noexcept {
    return received;
}
