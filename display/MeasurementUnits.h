#pragma once

#include <array>
#include <cstdint>

// Units the settings menus offer and the guidance panels display in. Values
// are held in metres and metres per second; these convert for display only.

// The value of CHOSEN_UNITS.
enum TLengthUnits : uint8_t { lu_foot, lu_meter, lu_USFoot };
// The value of SPEED_UNITS_FOR_NAVINST.
enum TSpeedUnits : uint8_t { spdu_Knots, spdu_MetersPerSecond, spdu_MPH, spdu_KPH };

// Display names, indexed by the unit value (area units: the value of CHOSEN_AREA_UNITS).
inline constexpr std::array<const char*, 3> LengthUnitNames = {"Feet", "Meters", "US Survey Feet"};
inline constexpr std::array<const char*, 2> AreaUnitNames = {"Acres", "Hectares"};
inline constexpr std::array<const char*, 4> SpeedUnitNames = {
    "Knots per Hour", "Meters per Second", "Miles Per Hour", "Kilometers Per Hour"};

inline constexpr double KnotsPerMeterPerSecond = 1.9438445;
inline constexpr double MphPerMeterPerSecond = 2.23694;
inline constexpr double KphPerMeterPerSecond = 3.6;
// Both foot units display with the international foot.
inline constexpr double MetersPerFoot = 0.3048;
inline constexpr double FeetPerMile = 5280.0;
inline constexpr double KilometersPerMeter = 0.001;

// The name of a unit value, or "" for a value outside the table.
const char* LengthUnitName(int units);
const char* AreaUnitName(int units);
const char* SpeedUnitName(int units);

// m/s in the given speed units (m/s itself for an unknown value).
double SpeedInUnits(double metersPerSecond, TSpeedUnits units);
inline double MetersToFeet(double meters) {
    return meters / MetersPerFoot;
}
inline double FeetToMiles(double feet) {
    return feet / FeetPerMile;
}
inline double MetersToKilometers(double meters) {
    return meters * KilometersPerMeter;
}
