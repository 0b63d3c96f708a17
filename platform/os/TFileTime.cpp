/*
 * Converts between Linux file time stamps and the run-time library's local date-times, going
 * through the broken-down local time of the C library in both directions so the process's time
 * zone and daylight saving rules apply.
 */
#include "platform/os/TFileTime.h"

TDateTime TFileTime::ToDateTime(const timespec& time) {
    std::tm local{};
    time_t seconds = time.tv_sec;
    localtime_r(&seconds, &local);
    // Nanoseconds are cut to whole milliseconds, not rounded: tv_nsec 123999999 gives 123 ms.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(time.tv_nsec / 1000000));
}

timespec TFileTime::FromDateTime(TDateTime time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(time, year, month, day, hour, minute, second, msec);
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A value of -1 lets mktime work out for itself whether daylight saving applies at that local
    // time.
    local.tm_isdst = -1;
    timespec result{};
    result.tv_sec = mktime(&local);
    result.tv_nsec = static_cast<long>(msec) * 1000000L;
    return result;
}
