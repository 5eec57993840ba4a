/*
 * Converts between seconds since 1970 and UTC calendar fields by integer arithmetic on day counts,
 * with no C library calls. Years are counted from March so that a leap day falls last, and the
 * count is grouped into 400-year eras of 146097 days. LocalTime alone uses the C library, and on
 * Windows it recovers the zone offset through TimeFromUTC.
 */
#include "platform/base/civil_time.h"

namespace platform {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long DaysFromCivil(long long y, long long m, long long d) {
  // A year is taken to start in March. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and
  // doe 135080, so the result is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years instead of toward zero.
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date of a day count since 1970-01-01; the inverse of DaysFromCivil.
void CivilFromDays(long long z, long long& y, int& m, int& d) {
  z += 719468;
  // Subtracting 146096 makes the division floor for days before the shifted origin.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

}  // namespace

int DaysInMonth(long long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::tm UTCTime(std::time_t t) {
  long long secs = t;
  // Floor division keeps rest in 0..86399. For t = -1, days is -1 and rest is 86399, which is the
  // last second of the day before 1970-01-01.
  long long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  long long rest = secs - days * 86400;
  long long year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, year, month, day);
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = static_cast<int>(rest / 3600);
  tm.tm_min = static_cast<int>(rest / 60 % 60);
  tm.tm_sec = static_cast<int>(rest % 60);
  return tm;
}

std::time_t TimeFromUTC(const std::tm& utc) {
  // tm_mon may be out of range. 12 gives year + 1 and month 0, which is January of the next year.
  // -1 leaves year unchanged here and month -1, which the branch below turns into December of the
  // previous year.
  long long year = 1900LL + utc.tm_year + utc.tm_mon / 12;
  long long month = utc.tm_mon % 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  // Day, hour, minute and second are added linearly, so overflowing fields carry into later units.
  long long days = DaysFromCivil(year, month + 1, 1) + utc.tm_mday - 1;
  return static_cast<std::time_t>(days * 86400 + utc.tm_hour * 3600LL + utc.tm_min * 60LL + utc.tm_sec);
}

LocalTimeParts LocalTime(std::time_t t) {
  LocalTimeParts parts;
#ifdef _WIN32
  localtime_s(&parts.fields, &t);
  // Windows' struct tm has no tm_gmtoff: the offset is how far the local
  // fields, read as UTC, lie from t.
  parts.utc_offset = static_cast<long>(TimeFromUTC(parts.fields) - t);
#else
  localtime_r(&t, &parts.fields);
  // tm_gmtoff already holds the offset in seconds east of UTC.
  parts.utc_offset = parts.fields.tm_gmtoff;
#endif
  return parts;
}

}  // namespace platform
