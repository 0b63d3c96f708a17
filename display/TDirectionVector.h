#pragma once

#include <cmath>
#include <numbers>

// A direction as a unit vector: x = cos(90 - angle), y = sin(90 - angle) for
// an angle in degrees clockwise from north. The third component is unused.
struct TDirectionVector {
    double X = 0;
    double Y = 1;
    double Z = 0;

    // A vector with no direction (x and y both 0) is taken as north.
    static TDirectionVector Make(double x, double y) {
        if (x == 0 && y == 0)
            return {0, 1, 0};
        return {x, y, 0};
    }
    static TDirectionVector FromAngle(double degrees) {
        const double r = (90.0 - degrees) * std::numbers::pi / 180.0;
        return Make(std::cos(r), std::sin(r));
    }
};
