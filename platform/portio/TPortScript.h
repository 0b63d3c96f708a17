#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Scripted input changes for TFakePortIO, from a small text format:
//
//   # comment; blank lines are ignored; numbers are decimal or 0x hex;
//   # times are milliseconds from the moment the script is loaded
//   at <ms> set <port> <value>        the whole register becomes <value>
//   at <ms> bit <port> <bit> <0|1>    one bit (0 = lowest) goes low or high
//   wave <port> <bit> <period> <high> [<start>]
//       from <start> ms on (default 0) the bit is high for the first <high> ms
//       of every <period> ms and low for the rest: a PPS square wave is
//       "wave 0x37A 3 1000 100". Before <start> the bit is the register's own.
//
// Example: the stick pushed left for half a second, one second in:
//   at 0    set 0x379 0x78
//   at 1000 bit 0x379 6 0
//   at 1500 bit 0x379 6 1
class TPortScript {
public:
    struct TEvent {
        std::int64_t AtMs = 0;
        std::uint16_t Port = 0;
        int Bit = -1; // -1: the whole register takes Value
        std::uint8_t Value = 0;
    };
    struct TWave {
        std::uint16_t Port = 0;
        int Bit = 0;
        std::int64_t PeriodMs = 1000;
        std::int64_t HighMs = 0;
        std::int64_t StartMs = 0;
    };

    // Throws EPortIOError naming `source` and the line for any malformed line.
    static TPortScript Parse(std::string_view text, const std::string& source);
    static TPortScript Load(const std::string& path);

    // In time order; events of the same time keep their order in the text.
    std::vector<TEvent> Events;
    std::vector<TWave> Waves;
};
