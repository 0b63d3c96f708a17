#pragma once

#include "tools/gpssim/TSimFix.h"

#include <cstdint>
#include <string>

// The protocol a simulated receiver speaks. One dialect per source file; the
// simulator asks it for each epoch's output and for replies to the commands
// the link sends.
class TSimDialect {
public:
    virtual ~TSimDialect() = default;

    virtual std::string Name() const = 0;
    // Everything the receiver sends for one epoch, line ends included.
    virtual std::string EpochText(const TSimFix& fix) = 0;
    // The reply to one command line (without its line end); empty: none.
    virtual std::string Answer(const std::string& command) = 0;
    // The rate the receiver moves to once its answer to the last command is
    // out (a rate command); 0: it stays. Reading it clears it.
    virtual uint32_t TakeNewBaud() { return 0; }
};
