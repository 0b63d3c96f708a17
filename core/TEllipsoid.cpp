/*
 * Builds the table of reference ellipsoids from their two axes, and ComputeEllipsoidConstants
 * fills each row's eccentricities and meridian-series coefficients. Ellipsoids builds the array on
 * its first call and afterwards returns the same one.
 */
#include "core/TEllipsoid.h"

#include <cmath>

void ComputeEllipsoidConstants(TEllipsoid& row) {
    // With B of 0 the row keeps the flattening already stored. Every row below has B above zero,
    // so each gets F = (A - B) / A.
    if (row.B > 0)
        row.F = (row.A - row.B) / row.A;
    // e² = 2f − f². For the Sphere row A equals B, so f, e², e, e'², E1 and every meridian term
    // except MeridianPhi = 1 come out 0.
    const long double e2 = 2 * row.F - row.F * row.F;
    row.E2 = e2;
    row.E = std::sqrt(e2);
    // Finite while e² stays below 1, that is for any flattening below 1.
    row.Ep2 = e2 / (1 - e2);
    const long double root = std::sqrt(1 - e2);
    row.E1 = (1 - root) / (1 + root);
    const long double e4 = e2 * e2;
    const long double e6 = e4 * e2;
    row.MeridianPhi = 1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256;
    row.MeridianSin6 = -35 * e6 / 3072;
    row.MeridianSin4 = 15 * e4 / 256 + 45 * e6 / 1024;
    row.MeridianSin2 = -(3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024);
}

namespace {

std::array<TEllipsoid, EllipsoidCount> BuildTable() {
    struct Axes {
        const char* Name;
        long double A, B;
    };
    static const Axes axes[EllipsoidCount] = {
        {"Custom", 6378137.0L, 6356752.31424L},
        {"Airy", 6377563.396L, 6356256.91L},
        {"Australian National", 6378160.0L, 6356774.719L},
        {"Bessel 1841", 6377397.155L, 6356078.9628L},
        {"Clarke 1866", 6378206.4L, 6356583.8L},
        {"Clarke 1880", 6378249.145L, 6356514.86955L},
        {"Everest", 6377276.3452L, 6356075.4133L},
        {"Fischer 1960(Mercury)", 6378166.0L, 6356784.0L},
        {"Fischer 1968", 6378150.0L, 6356768.0L},
        {"GRS 1967", 6378160.0L, 6356775.0L},
        {"GRS 1980", 6378137.0L, 6356752.31414L},
        {"Helmert 1906", 6378200.0L, 6356818.0L},
        {"Hough", 6378270.0L, 6356794.343479L},
        {"International 1909", 6378388.0L, 6356911.94613L},
        {"International 1967", 6378157.5L, 6356772.2L},
        {"Krassovsky", 6378245.0L, 6356863.0188L},
        {"Mercury 1960", 6378166.0L, 6356784.283666L},
        {"Modified Airy", 6377340.189L, 6356036.143L},
        {"Modified Everest", 6377304.063L, 6356103.039L},
        {"Modified Fischer 1960", 6378155.0L, 6356773.0L},
        {"Modified Mercury 1968", 6378150.0L, 6356768.337303L},
        {"South American 1969", 6378160.0L, 6356775.0L},
        {"Southeast Asia", 6378155.0L, 6356773.3205L},
        {"Sphere", 6370997.0L, 6370997.0L},
        {"WGS 60", 6378165.0L, 6356783.0L},
        {"WGS 66", 6378145.0L, 6356759.769356L},
        {"WGS 72", 6378135.0L, 6356750.519915L},
        {"WGS 84", 6378137.0L, 6356752.31424L},
    };
    std::array<TEllipsoid, EllipsoidCount> table;
    for (int i = 0; i < EllipsoidCount; ++i) {
        table[i].Name = axes[i].Name;
        table[i].A = axes[i].A;
        table[i].B = axes[i].B;
        ComputeEllipsoidConstants(table[i]);
    }
    return table;
}

} // namespace

const std::array<TEllipsoid, EllipsoidCount>& Ellipsoids() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const std::array<TEllipsoid, EllipsoidCount> table = BuildTable();
    return table;
}
