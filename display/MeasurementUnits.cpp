/*
 * Looks up display names for unit values, returning "" for a value outside the table, and converts
 * metres per second into a chosen speed unit with the header's factors.
 */
#include "display/MeasurementUnits.h"

#include <cstddef>

namespace {

template <std::size_t N>
const char* NameOf(const std::array<const char*, N>& names, int units) {
    // An index past the table, such as 3 for AreaUnitNames (N = 2), gives "".
    return units >= 0 && static_cast<std::size_t>(units) < N
               ? names[static_cast<std::size_t>(units)]
               : "";
}

} // namespace

const char* LengthUnitName(int units) {
    return NameOf(LengthUnitNames, units);
}

const char* AreaUnitName(int units) {
    return NameOf(AreaUnitNames, units);
}

const char* SpeedUnitName(int units) {
    return NameOf(SpeedUnitNames, units);
}

double SpeedInUnits(double metersPerSecond, TSpeedUnits units) {
    switch (units) {
    case spdu_Knots:
        return metersPerSecond * KnotsPerMeterPerSecond;
    case spdu_MPH:
        return metersPerSecond * MphPerMeterPerSecond;
    case spdu_KPH:
        return metersPerSecond * KphPerMeterPerSecond;
    case spdu_MetersPerSecond:
    // An unknown value leaves the speed in metres per second.
    default:
        return metersPerSecond;
    }
}
