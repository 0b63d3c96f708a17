#pragma once

#include <cstdint>

// One fix as the receiver links' decoders fill it and the cockpit's fix intake
// reads it. Field order follows the raw record, which is the fields from
// UtcDateTime to Undulation; the links fill what their receiver sends and the
// other fields keep these values from link creation.
struct TReceiverPosition {
    double UtcDateTime = 0;   // date and time of the last ZDA sentence
    double PositionTime = 0;  // GPS time of the position; below 1.0 = no valid time
    double VelocityTime = 0;  // GPS time of the velocity
    double Latitude = -100.0; // degrees north; below -90 = no position yet
    double Longitude = 720.0; // degrees east
    float Height = -10000.0f; // metres
    float Hdop = 1.0f;        // negative = a fix without quality
    float Vdop = 0;
    float Pdop = 1.0f;
    float LatitudeSD = 0;      // metres
    float LongitudeSD = 0;     // metres
    double HeightSD = 0;       // metres
    float HorizontalSpeed = 0; // metres per second
    float VerticalSpeed = 0;   // metres per second, up positive
    float Spare = 0;
    float Track = 0;           // degrees from north
    float Latency = 0;         // seconds (velocity latency of the OEM3 link)
    float DifferentialAge = 0; // seconds
    int32_t GpsSatellites = 0;
    int32_t GlonassSatellites = 0;
    uint8_t SolutionStatus = 0;
    uint8_t VelocityStatus = 0;
    float VelocityLatency = 0; // seconds (OEM4 link)
    float Undulation = 0;      // geoid undulation, metres
    uint8_t Quality = 0;       // 0 no fix, 1 stand-alone, 2 differential, 3-5 higher
};
