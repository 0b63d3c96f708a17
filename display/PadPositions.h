#pragma once

#include <cstdint>
#include <initializer_list>

// Locations of the 3x3 button pad, row by row from the upper left, and 9 for none.
enum TPossibleIndexs : uint8_t { bpUL, bpUM, bpUR, bpML, bpMM, bpMR, bpLL, bpLM, bpLR, bpNone };

// A pad location 0..8.
using TButtonPositions = uint8_t;
inline constexpr int PadButtonCount = 9;

// A set of pad locations, one bit per location.
using TSButtonPositions = uint16_t;

constexpr TSButtonPositions PadBit(unsigned location) {
    return location < PadButtonCount ? static_cast<TSButtonPositions>(1u << location) : 0;
}
constexpr TSButtonPositions PadSet(std::initializer_list<unsigned> locations) {
    TSButtonPositions set = 0;
    for (unsigned l : locations)
        set = static_cast<TSButtonPositions>(set | PadBit(l));
    return set;
}
constexpr bool InPadSet(TSButtonPositions set, unsigned location) {
    return (set & PadBit(location)) != 0;
}
inline constexpr TSButtonPositions AllPadButtons = 0x1FF;
