#pragma once

// A track over ground with the GPS time it belongs to.
struct TTimedTrack {
    float Heading = 0; // degrees clockwise from north
    double Speed = 0;  // metres per second
    double Time = 0;   // GPS time, days since 30 Dec 1899
};
