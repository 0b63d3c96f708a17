#pragma once

#include <cstdint>

// A bag near the point-navigation target: its distance from the target and
// its offset from it, East and North in units of the panel's bag radius.
struct TNearBagRecord {
    float Distance = 0;
    int32_t LineID = 0;
    int32_t PointID = 0;
    double East = 0;
    double North = 0;
    double Third = 0;
    uint8_t IsPlaced = 0;
};
