#pragma once

#include "tools/gpssim/TSimDialect.h"
#include "tools/gpssim/TSimLogRate.h"

#include <cstdint>
#include <set>
#include <string>

// An Ashtech receiver: "$PASHS" set commands and "$PASHQ" queries, each answered
// "$PASHR,ACK" (or "$PASHR,NAK" for a command it refuses or does not know).
// "$PASHS,SPD,A,<code>" moves port A to a new rate after its ACK;
// "$PASHS,NME,POS,A,ON" starts the "$PASHR,POS" message at the "$PASHS,NME,PER"
// period; "$PASHQ,ZDA" is answered with a ZDA sentence.
class TAshtechDialect : public TSimDialect {
public:
    std::string Name() const override { return "ashtech"; }
    std::string EpochText(const TSimFix& fix) override;
    std::string Answer(const std::string& command) override;
    uint32_t TakeNewBaud() override;

    std::string Position(const TSimFix& fix) const;

    // Commands (texts up to the first differing character) the receiver refuses.
    std::set<std::string> Refused;
    TSimLogRate Pos;

private:
    uint32_t NewBaud = 0;
    double OutputPeriod = 1.0;
    TSimFix Last{};
};
