#include "platform/base/civil_time.h"

namespace platform {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long DaysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::time_t TimeFromUTC(const std::tm& utc) {
  long long year = 1900LL + utc.tm_year + utc.tm_mon / 12;
  long long month = utc.tm_mon % 12;
  if (month < 0) {
    month += 12;
    --year;
  }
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
  parts.utc_offset = parts.fields.tm_gmtoff;
#endif
  return parts;
}

}  // namespace platform
