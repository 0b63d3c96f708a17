#pragma once

#include <cstdint>
#include <string>

// Records the OEM4 link binds its log fields into.

// Week and seconds of the last best position, with its solution status token
// (header end and status, "5615;SOL_COMPUTED") and position type.
struct TBestPosFix {
    int32_t Week = -1;
    double Seconds = 0;
    std::string SolutionStatus; // at most 24 characters
    std::string PositionType;   // at most 24 characters
};

struct TBestVelFix {
    int32_t Week = -1;
    double Seconds = 0;
};

struct TInsFix {
    int32_t Week = 0;
    double Seconds = 0;
    float NorthVelocity = 0;
    float EastVelocity = 0;
    float Azimuth = 0;
};

struct TLBandExpiry {
    int32_t VbsWeek = 0;
    double VbsSeconds = 0;
    int32_t HpWeek = 0;
    double HpSeconds = 0;
};

struct TLBandInfo {
    std::string Token9;    // header end and first field, at most 30 characters
    std::string Frequency; // at most 12 characters
    int32_t Baud = 0;
    std::string Id;              // at most 8 characters
    std::string SerialNumber;    // at most 12 characters
    std::string VbsSubscription; // at most 20 characters
};

// The L-band status report; its fields are carried to the cockpit's report as
// the receiver gives them.
struct TLBandStat {
    std::string Token9;    // at most 30 characters
    std::string Frequency; // at most 12 characters
    double Real1 = 0;
    double Real2 = 0;
    std::string Text1; // at most 6 characters
    std::string Text2; // at most 6 characters
    int32_t Integer1 = 0;
    int32_t Integer2 = 0;
    int32_t Integer3 = 0;
    std::string Text3; // at most 6 characters
    int32_t Integer4 = 0;
    std::string Text4; // at most 10 characters
};

struct THwLevels {
    std::string Token9; // at most 30 characters
    double Temperature = 0;
    double Levels[7] = {};
};

struct TRxStatus {
    std::string ErrorWord;  // at most 30 characters
    std::string StatusWord; // at most 30 characters
};
