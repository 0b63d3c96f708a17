#pragma once

#include "tools/gpssim/TSimDialect.h"
#include "tools/gpssim/TSimLogRate.h"

#include <cstdint>
#include <string>
#include <vector>

// A NovAtel OEM3-generation receiver's "$"-log interface: "log com1,<log>,ontime,
// <period>,0", "unlogall", and "com1 <rate>,n,8,1,n,off", which moves the
// receiver to the new rate. Its logs ($POSA, $VLHA, $DOPA) carry NMEA-style
// checksums and a GPS week counted modulo 1,024, as these receivers count it.
class TNovatel3Dialect : public TSimDialect {
public:
    std::string Name() const override { return "novatel3"; }
    std::string EpochText(const TSimFix& fix) override;
    std::string Answer(const std::string& command) override;
    uint32_t TakeNewBaud() override;

    std::string Position(const TSimFix& fix) const;
    std::string Velocity(const TSimFix& fix) const;
    std::string Dilution(const TSimFix& fix) const;

    TSimLogRate Posa;
    TSimLogRate Vlha;
    TSimLogRate Dopa;

private:
    std::string WeekSeconds(double time) const;

    uint32_t NewBaud = 0;
};
