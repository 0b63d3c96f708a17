/*
 * Builds the datum table once, on first call, and returns it; each datum's index is its row, which
 * holds its ellipsoid index and seven Helmert parameters.
 */
#include "core/THelmhertXformParams.h"

const std::array<THelmhertXformParams, DatumCount>& Datums() {
    static const std::array<THelmhertXformParams, DatumCount> table = {{
        {"Custom", 0, 0, 0, 0, 0, 0, 0, 0},
        {"WGS84", 27, 0, 0, 0, 0, 0, 0, 0},
        {"WGS72", 26, 2.19e-07L, 0, 0, 5.27477e-06L, 0, 0, 4.5L},
        {"NAD27", 4, 0, 0, 0, 0, 0, 0, 0},
        {"DHDN-1", 3, 8.5e-06L, 5.04206228e-06L, 1.69684788e-06L, -1.4932261e-05L, 582.0L, 105.0L,
         414.0L},
    }};
    return table;
}
