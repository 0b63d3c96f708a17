#include "tools/qlmquery/TInterrupt.h"

#include <utility>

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

int TInterrupt::Received() noexcept {
    return received;
}
