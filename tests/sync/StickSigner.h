#pragma once

#include "platform/os/TSandboxMachine.h"

#include <string>

// An Ed25519 key pair made for a test, standing for the maker who signs what
// goes onto USB sticks.
class TStickSigner {
public:
    TStickSigner();

    // The public key as the machine configuration names it.
    std::string PublicKeyHex() const;
    // Writes the detached signature of the file below the sandbox root into
    // the file + ".sig".
    void Sign(const TSandboxMachine& machine, const std::string& relative) const;
    // Names the public key in the process-wide configuration of the machine.
    void Configure(const TSandboxMachine& machine) const;

private:
    std::string publicKey_;
    std::string secretKey_;
};
