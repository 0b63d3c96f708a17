/*
 * Turns the recorder's FFID table and the observer's log, each read row by row from a dBase file,
 * into matched shots that carry an absolute time. ReadFfidTimes and ReadObserverLog produce the
 * plain row vectors that Match pairs by FFID. Match then calls ShotTime for each pair. Match does
 * not check the year; CheckYear is a separate call.
 */
#include "display/TShotPointMatcher.h"

#include "display/TDBaseFile.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TDateTime.h"

// Day of the year counts from 1, so day 32 at 06:00:00 gives 1 January + 31 days, which is 1
// February, then + 0.25 + 0.289375.
double TShotPointMatcher::ShotTime(int year, int day, int hour, int minute, int second) {
    return EncodeDate(year, 1, 1) + (day - 1) + EncodeTime(hour, minute, second, 0) +
           ShotTimeOffsetDays;
}

void TShotPointMatcher::CheckYear(int year) {
    if (year < FirstYear || year >= EndYear)
        throw EWrongYear(Format("The year entered is not allowed: %d", year));
}

TShotPointMatcher::TMatch TShotPointMatcher::Match(const std::vector<TLoggedShot>& log,
                                                   const std::vector<TFfidTime>& times, int year) {
    TMatch result;
    for (const TLoggedShot& logged : log) {
        const TFfidTime* found = nullptr;
        // This is a linear search for each logged shot. When several rows share an FFID, the first
        // one wins.
        for (const TFfidTime& t : times)
            if (t.FFID == logged.FFID) {
                found = &t;
                break;
            }
        // A shot without a time is only counted, so Shots holds matched shots alone, still in log
        // order.
        if (found == nullptr) {
            ++result.Unmatched;
            continue;
        }
        result.Shots.push_back(
            {logged.ShotPt, found->FFID, found->Day, found->Hour, found->Minute, found->Second,
             ShotTime(year, found->Day, found->Hour, found->Minute, found->Second)});
    }
    return result;
}

std::vector<TShotPointMatcher::TFfidTime> TShotPointMatcher::ReadFfidTimes(const TDBaseFile& file) {
    // Each column index is looked up once and then reused for every record.
    const int ffid = file.FieldByName("FFID"), day = file.FieldByName("DAY"),
              hour = file.FieldByName("HOUR"), minute = file.FieldByName("MINUTE"),
              second = file.FieldByName("SECOND");
    std::vector<TFfidTime> rows;
    for (int r = 0; r < file.RecordCount(); ++r)
        rows.push_back({file.AsInteger(r, ffid), file.AsInteger(r, day), file.AsInteger(r, hour),
                        file.AsInteger(r, minute), file.AsInteger(r, second)});
    return rows;
}

std::vector<TShotPointMatcher::TLoggedShot>
TShotPointMatcher::ReadObserverLog(const TDBaseFile& file) {
    const int shotPt = file.FieldByName("SHOTPT"), ffid = file.FieldByName("FFID");
    std::vector<TLoggedShot> rows;
    for (int r = 0; r < file.RecordCount(); ++r)
        rows.push_back({file.AsInteger(r, shotPt), file.AsInteger(r, ffid)});
    return rows;
}
