#pragma once

// One scanning-laser reading as the instruments keep it: the GPS time of its
// arrival (days since 30 Dec 1899) and the five values of its scan line. The
// scanning-laser decoder's scan record has this layout; it is not included
// here because the device layer's field-type names clash with the dataset
// layer's, which the display uses.
struct TLaserScanRecord {
    double Time = 0;
    double ScanValues[5] = {0, 0, 0, 0, 0};
};
static_assert(sizeof(TLaserScanRecord) == 48);
