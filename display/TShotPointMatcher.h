#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <vector>

class TDBaseFile;

class EWrongYear : public Exception {
    using Exception::Exception;
};
class ENoShotsForThisDescription : public Exception {
    using Exception::Exception;
};

// Matches a seismic survey's shots to their times: the observer's log names
// each shot point with the field file (FFID) the recorder wrote for it, and
// the recorder's FFID file gives every FFID's day of the year and time of day.
// A shot whose FFID the times file lacks is only counted.
class TShotPointMatcher {
public:
    // The recorder's clock runs this far (25,002 s) behind the time the
    // flight's fixes carry.
    static constexpr double ShotTimeOffsetDays = 0.289375;
    static constexpr int FirstYear = 1990;
    static constexpr int EndYear = 2101; // first year refused

    struct TFfidTime {
        int32_t FFID, Day, Hour, Minute, Second;
    };
    struct TLoggedShot {
        int32_t ShotPt, FFID;
    };
    struct TShot {
        int32_t ShotPt, FFID, Day, Hour, Minute, Second;
        double GPSNow;
    };
    struct TMatch {
        std::vector<TShot> Shots; // in log order
        int Unmatched = 0;
    };

    // 1 January of `year` + (day - 1) + the time of day + the offset.
    // EConvertError for a time of day that does not exist.
    static double ShotTime(int year, int day, int hour, int minute, int second);
    // EWrongYear outside FirstYear .. EndYear - 1.
    static void CheckYear(int year);
    // Each logged shot takes the first row of `times` with its FFID.
    static TMatch Match(const std::vector<TLoggedShot>& log, const std::vector<TFfidTime>& times,
                        int year);

    // The rows of the recorder's and the observer's dBase files
    // (FFID, DAY, HOUR, MINUTE, SECOND; SHOTPT, FFID).
    static std::vector<TFfidTime> ReadFfidTimes(const TDBaseFile& file);
    static std::vector<TLoggedShot> ReadObserverLog(const TDBaseFile& file);
};
