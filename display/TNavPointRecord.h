#pragma once

#include <cstdint>
#include <string>

// A nav point offered for selection: its name (at most 40 characters), the
// index of its caption in the instruments' caption list (-5 for a point
// without latitude) and its position.
struct TNavPointRecord {
    static constexpr size_t MaxName = 40;

    std::string Name;
    int32_t CaptionIndex = 0;
    double Lati = 0;
    double Longi = 0;
    double Alti = 0;
};
