#pragma once

#include "devices/NmeaRecords.h"

// The date that the last NMEA ZDA sentence gave a link, with the fields the
// sentence is bound into. Links whose position messages carry only a time of
// day put that time on this date.
struct TZdaDate {
    double Date = 0; // date-time of the day (0 until the first ZDA)
    TNmeaZdaRecord Fields;
};

// A time of day placed on the ZDA's day. The ZDA comes only every few seconds,
// so a fix just after midnight may meet the previous day's ZDA (and a late fix
// from before midnight the next day's): of that day and its neighbours, the one
// that puts the fix nearest to the ZDA's own date-time is taken. Without the
// ZDA's date-time (zdaDateTime below 1) the time goes on the date as it is.
double PlaceTimeOfDay(double timeOfDay, double zdaDate, double zdaDateTime);
