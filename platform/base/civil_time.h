#pragma once

#include <ctime>

namespace platform {

struct LocalTimeParts {
  std::tm fields{};
  long utc_offset = 0;  // seconds east of UTC in force at that time
};

// The local calendar time of t and the zone's offset then (localtime_r and
// tm_gmtoff where they exist).
LocalTimeParts LocalTime(std::time_t t);

// The UTC calendar time of t (proleptic Gregorian), without the C library.
std::tm UTCTime(std::time_t t);

// Days in month (1..12) of year in the proleptic Gregorian calendar.
int DaysInMonth(long long year, int month);

// Seconds since the epoch of a UTC calendar time (timegm); fields out of
// range carry over as in mktime.
std::time_t TimeFromUTC(const std::tm& utc);

}  // namespace platform
