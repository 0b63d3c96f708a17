/*
 * Picks among the ZDA's day and its two neighbours by distance.
 */
#include "devices/TZdaDate.h"

#include <cmath>
#include <initializer_list>

double PlaceTimeOfDay(double timeOfDay, double zdaDate, double zdaDateTime) {
    if (zdaDate < 1 || zdaDateTime < 1)
        return zdaDate + timeOfDay;
    double best = zdaDate + timeOfDay;
    // Example: date 100, time 0.99, ZDA at 100.01 gives 99.99, only 0.02 away.
    for (double day : {zdaDate - 1, zdaDate + 1}) {
        const double candidate = day + timeOfDay;
        if (std::fabs(candidate - zdaDateTime) < std::fabs(best - zdaDateTime))
            best = candidate;
    }
    return best;
}
