#pragma once

#include "tools/gpssim/TSimDialect.h"
#include "tools/gpssim/TSimLogRate.h"

#include <cstdint>
#include <string>

// A Javad receiver's text commands: "em,,/msg/jps/NP:{<period>,0}" and
// "em,,/msg/nmea/ZDA:{<period>,0}" start the navigation-position message and
// the ZDA sentence, "dm" stops messages, "set,dev/ser/a/rate..." moves port A
// to a new rate, "print,<parameter>" is answered with an "RE" reply. The
// navigation-position message has this layout (tokens from 0):
//   NP0xx,NAVPOS,<mode>,<hhmmss.sss>,<solution status>,<status letter>,
//   G<gps count>,<glonass count>,<datum>,<latitude>,<longitude>,<height>,M,
//   <undulation>,<hdop>,<vdop>,<horizontal sd>,<height sd>,<speed km/h>,
//   <vertical km/h>,<track>@<checksum>
// with angles as hemisphere, degrees, "o", minutes, "'", seconds and '"'.
class TJavadDialect : public TSimDialect {
public:
    std::string Name() const override { return "javad"; }
    std::string EpochText(const TSimFix& fix) override;
    std::string Answer(const std::string& command) override;
    uint32_t TakeNewBaud() override;

    std::string NavigationPosition(const TSimFix& fix) const;
    static std::string AngleText(double degrees, char positive, char negative);

    TSimLogRate Np;
    TSimLogRate Zda;

private:
    uint32_t NewBaud = 0;
};
