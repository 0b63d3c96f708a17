#pragma once

#include "tools/gpssim/TSimDialect.h"
#include "tools/gpssim/TSimLogRate.h"

#include <cstdint>
#include <string>
#include <vector>

// A NovAtel OEM4-generation receiver's ASCII interface: "LOG <port> <log>
// ONTIME <period>" and "... ONCE" requests, "UNLOGALL", and "COM COM1,<rate>,..."
// which moves the receiver to the new rate after its "<OK". Logs carry GPS week
// and seconds and a CRC-32: #BESTPOSA, #BESTVELA, #INSPVAA on a timer; the
// receiver status, hardware levels, L-band and channel reports once.
class TNovatel4Dialect : public TSimDialect {
public:
    std::string Name() const override { return "novatel4"; }
    std::string EpochText(const TSimFix& fix) override;
    std::string Answer(const std::string& command) override;
    uint32_t TakeNewBaud() override;

    std::string BestPosition(const TSimFix& fix) const;
    std::string BestVelocity(const TSimFix& fix) const;
    std::string InsPosition(const TSimFix& fix) const;
    std::string OnceLog(const std::string& log, const TSimFix& fix) const;

    TSimLogRate BestPos;
    TSimLogRate BestVel;
    TSimLogRate InsPva;

private:
    std::string Perform(const std::vector<std::string>& words);
    std::string Header(const std::string& log, double time, const char* status) const;

    TSimFix Last{};
    uint32_t NewBaud = 0;
};
