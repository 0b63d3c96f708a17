#include "platform/os/TFileTime.h"

#include <cmath>
#include <cstdint>

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 as days since 1899-12-30
constexpr double kMsPerDay = 86400000.0;

} // namespace

TDateTime TFileTime::ToDateTime(const timespec& time) {
    std::tm local{};
    time_t seconds = time.tv_sec;
    localtime_r(&seconds, &local);
    int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                 static_cast<unsigned>(local.tm_mday));
    int64_t ms =
        (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000LL + time.tv_nsec / 1000000;
    return static_cast<double>(days + kUnixEpochDays) + static_cast<double>(ms) / kMsPerDay;
}

timespec TFileTime::FromDateTime(TDateTime time) {
    // Whole milliseconds, counted from the date's midnight, as the run-time library does.
    auto total = static_cast<int64_t>(std::llround(time * kMsPerDay));
    int64_t days = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
    int64_t ms = total - days * 86400000;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days - kUnixEpochDays, year, month, day);
    std::tm local{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = static_cast<int>(month) - 1;
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = static_cast<int>(ms / 3600000);
    local.tm_min = static_cast<int>(ms / 60000 % 60);
    local.tm_sec = static_cast<int>(ms / 1000 % 60);
    local.tm_isdst = -1;
    timespec result{};
    result.tv_sec = mktime(&local);
    result.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return result;
}
