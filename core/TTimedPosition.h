#pragma once

// A position with the GPS time it belongs to (32 bytes).
struct TTimedPosition {
    double Latitude = 0;  // degrees, north positive
    double Longitude = 0; // degrees, east positive
    double Altitude = 0;  // metres
    double Time = 0;      // GPS time, days since 30 Dec 1899
};
