/*
 * Builds the fixed rows and update values that both table writers use, so their tables and
 * checksums can be compared figure for figure.
 */
#include "FixRows.h"

#include <random>

Fix FixRows::Written(int id) {
    Fix fix;
    fix.RawID = id;
    fix.GPSNow = 45000.0 + id / 86400.0;
    fix.Lati = 49.21 + id * 1e-6;
    fix.Longi = -122.69 - id * 1e-6;
    fix.Alti = 300.0 + id % 50;
    fix.PointType = id % 4;
    fix.LatiSD = 0.5;
    fix.LongiSD = 0.6;
    fix.AltiSD = 1.5;
    fix.Status = 1;
    fix.Filled = false;
    return fix;
}

Fix FixRows::Updated(int id, std::size_t round) {
    Fix fix = Written(id);
    fix.Lati += 0.001 * static_cast<double>(round % 97);
    fix.Alti = 250.0 + static_cast<double>(round % 13);
    fix.Status = 4;
    fix.Filled = true;
    return fix;
}

std::vector<int> FixRows::UpdateOrder(std::size_t rows) {
    // The fixed seed gives the same walk on every call and run, so both sides and every repeat
    // touch the same rows. Ids may repeat, and rows must be at least 1 for the range 1..rows.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> pick(1, static_cast<int>(rows));
    std::vector<int> order(kUpdates);
    for (int& id : order) {
        id = pick(random);
    }
    return order;
}

double FixRows::Checksum(const Fix& fix) {
    return fix.RawID + fix.Lati + fix.Alti + fix.Status + (fix.Filled ? 1 : 0) + fix.GPSNow;
}
