#pragma once

#include "core/TEllipsoid.h"
#include "core/THelmhertXformParams.h"
#include "core/TProjectionParams.h"

#include <cstdint>

// Room for a chosen ellipsoid, datum and projection. Creating one makes sure the
// ellipsoid table's derived constants exist; nothing in the program selects a
// datum or projection or transforms through them.
class TMapProject {
public:
    TMapProject();

    uint8_t Ellipsoid = WGS84Ellipsoid; // index into Ellipsoids()
    uint8_t Datum = 1;                  // index into Datums()
    TProjectionParams Projection;
};
