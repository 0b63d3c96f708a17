#pragma once

#include <cstdint>

// One seismic bag of the selected area: its planned position and, once
// deployed, where it was placed.
struct TBagRecord {
    uint8_t IsPlaced = 0;
    uint8_t IsRetrieved = 0;
    int32_t PointID = 0;
    int32_t LineID = 0;
    double Lati = 0;
    double Longi = 0;
    double Alti = 0;
    double PlacedLati = 0;
    double PlacedLongi = 0;
    double PlacedAlti = 0;
};
