#pragma once

#include <array>
#include <cstdint>
#include <string>

// One datum: its ellipsoid (an index into Ellipsoids()) and the seven Helmert
// parameters that take it to WGS 84 (rotations in radians, shifts in metres).
struct THelmhertXformParams {
    std::string Name;
    uint8_t Ellipsoid = 0;
    long double Scale = 0;
    long double RotationX = 0;
    long double RotationY = 0;
    long double RotationZ = 0;
    long double ShiftX = 0;
    long double ShiftY = 0;
    long double ShiftZ = 0;
};

inline constexpr int DatumCount = 5;

// The program's datum table (read only).
const std::array<THelmhertXformParams, DatumCount>& Datums();
