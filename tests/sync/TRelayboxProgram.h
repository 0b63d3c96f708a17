#pragma once

#include "platform/os/TSandboxMachine.h"

#include <string>
#include <string_view>

// The relaybox program run headless as a process of its own on the drives of
// a sandbox machine, for tests of the whole program. Each run leaves its
// standard output and standard error in files below the machine's root.
class TRelayboxProgram {
public:
    // Writes the drives file that points the program at `drives` of `machine`.
    TRelayboxProgram(const TSandboxMachine& machine, std::string_view drives);

    // Runs the program to its end (stopped after 120 s); its exit status, -1
    // when it did not exit by itself. With `limitBlocks` of 0 or more no file
    // may grow past that many blocks of 512 bytes, as on a card with that
    // much room.
    int Run(int limitBlocks = -1) const;
    // The same with `arguments` on the command line and `environment`
    // ("NAME=value ...", shell words) set for the program.
    int RunWith(const std::string& environment, const std::string& arguments) const;

    // What the last run wrote to its standard output and standard error.
    std::string Output() const;
    std::string Errors() const;

private:
    int Run(int limitBlocks, const std::string& environment, const std::string& arguments) const;

    const TSandboxMachine& machine_;
};
