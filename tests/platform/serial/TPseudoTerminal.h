#pragma once

#include <string>

// The far end of a serial line in tests: a pseudo-terminal master whose slave
// path the port under test opens.
class TPseudoTerminal {
public:
    TPseudoTerminal();
    ~TPseudoTerminal();
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    const std::string& SlavePath() const { return slave_; }
    int Master() const { return master_; }

    void Send(const std::string& bytes);
    // Reads until `count` bytes came or nothing arrives for `idleMs`.
    std::string Receive(std::size_t count, int idleMs = 2000);

private:
    int master_ = -1;
    std::string slave_;
};
