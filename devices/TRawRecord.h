#pragma once

#include "devices/TReceiverPosition.h"

#include <cstdint>

// One fix as the cockpit records it: the fields of TReceiverPosition from
// UtcDateTime to Undulation, without the quality byte.
struct TRawRecord {
    double UtcDateTime = 0;
    double PositionTime = 0;
    double VelocityTime = 0;
    double Latitude = 0;
    double Longitude = 0;
    float Height = 0;
    float Hdop = 0;
    float Vdop = 0;
    float Pdop = 0;
    float LatitudeSD = 0;
    float LongitudeSD = 0;
    double HeightSD = 0;
    float HorizontalSpeed = 0;
    float VerticalSpeed = 0;
    float Spare = 0;
    float Track = 0;
    float Latency = 0;
    float DifferentialAge = 0;
    int32_t GpsSatellites = 0;
    int32_t GlonassSatellites = 0;
    uint8_t SolutionStatus = 0;
    uint8_t VelocityStatus = 0;
    float VelocityLatency = 0;
    float Undulation = 0;
};

// The fix record of a receiver position.
TRawRecord RawRecordOf(const TReceiverPosition& p);
