#pragma once

// A position in degrees and metres, with the time it was taken (days since
// 30 Dec 1899).
struct TGeoPoint {
    double Lati = 0;
    double Longi = 0;
    double Alti = 0;
    double Time = 0;
};
