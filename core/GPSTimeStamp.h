#pragma once

#include <string>

// "yy/mm/dd hh:nn:ss " of the GPS clock's time (local time before the clock
// exists), as report and log lines begin.
std::string GPSTimeStamp();
