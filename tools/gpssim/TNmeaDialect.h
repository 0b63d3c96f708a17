#pragma once

#include "tools/gpssim/TSimDialect.h"

#include <string>
#include <vector>

// NMEA 0183 output: the chosen sentences (GGA, RMC, ZDA, VTG) with talker "GP"
// and valid checksums. An NMEA receiver takes no commands.
class TNmeaDialect : public TSimDialect {
public:
    explicit TNmeaDialect(std::vector<std::string> sentences = {"GGA", "RMC"});

    std::string Name() const override { return "nmea"; }
    std::string EpochText(const TSimFix& fix) override;
    std::string Answer(const std::string& command) override;

    // "$" + body + "*" + checksum + CR LF.
    static std::string Sentence(const std::string& body);

private:
    std::string Gga(const TSimFix& fix) const;
    std::string Rmc(const TSimFix& fix) const;
    std::string Zda(const TSimFix& fix) const;
    std::string Vtg(const TSimFix& fix) const;

    std::vector<std::string> Sentences;
};
