#pragma once

#include <cstdint>

// Sentence records that a link owns and binds NMEA fields into; the NMEA decoder
// turns them into the link's TReceiverPosition. Latitudes and longitudes are in
// the NMEA form (degrees x 100 + minutes).

struct TNmeaZdaRecord {
    int32_t Day = 0;
    int32_t Month = 0;
    int32_t Year = 0;
    int32_t ZoneHours = 0;
    int32_t ZoneMinutes = 0;
};

struct TNmeaGgaRecord {
    double Latitude = 0;
    char NorthSouth = 0;
    double Longitude = 0;
    char EastWest = 0;
    // GPS quality indicator; 0 = no fix. -1 when not bound or not sent.
    int32_t FixQuality = -1;
};

struct TNmeaVtgRecord {
    float Track = 0;
    float SpeedKnots = 0;
};

struct TNmeaRmcRecord {
    double Latitude = 0;
    char NorthSouth = 0;
    double Longitude = 0;
    char EastWest = 0;
    float SpeedKnots = 0;
    float Track = 0;
    // 'A' valid, 'V' void (no fix); 0 when not bound or not sent.
    char Status = 0;
};
