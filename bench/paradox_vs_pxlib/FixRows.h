// The rows both sides write: a raw-data table as the cockpit keeps it (one fix
// per row, keyed on RawID = 1..n), and the updates both sides make.
#pragma once

#include <cstddef>
#include <vector>

struct Fix {
    int RawID = 0;
    double GPSNow = 0; // days since 30 Dec 1899
    double Lati = 0, Longi = 0, Alti = 0;
    int PointType = 0;
    double LatiSD = 0, LongiSD = 0, AltiSD = 0;
    int Status = 0;
    bool Filled = false;
};

class FixRows {
public:
    static constexpr int kFields = 11;
    static constexpr std::size_t kUpdates = 20000;

    // Row `id` (1-based) as first written.
    static Fix Written(int id);
    // Row `id` as the `round`-th update leaves it.
    static Fix Updated(int id, std::size_t round);
    // The rows the updates touch, in order: a fixed pseudo-random walk over 1..rows.
    static std::vector<int> UpdateOrder(std::size_t rows);
    // A figure both readers must agree on for a table.
    static double Checksum(const Fix& fix);
};
