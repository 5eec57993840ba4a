#include "platform/json/time.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "platform/base/civil_time.h"

namespace platform {

std::string FormatRFC3339(TimePoint t) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns_total / 1'000'000'000);
  long long frac = ns_total % 1'000'000'000;
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  auto [local, offset] = LocalTime(secs);
  // An offset with seconds (a local mean time before the zones were
  // standardised) has no RFC 3339 form: such an instant is written in UTC
  // so that it reads back unchanged.
  if (offset % 60 != 0) {
    local = UTCTime(secs);
    offset = 0;
  }
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (frac != 0) {
    std::string digits = fmt::format("{:09d}", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    char sign = offset < 0 ? '-' : '+';
    long a = offset < 0 ? -offset : offset;
    out += fmt::format("{}{:02d}:{:02d}", sign, a / 3600, (a / 60) % 60);
  }
  return out;
}

namespace {

// secs + frac_ns/1e9 in nanoseconds, or nothing outside what a 64-bit count
// holds (about 1678 to 2262).
std::optional<long long> NanosecondsSinceEpoch(long long secs, long long frac_ns) {
  constexpr long long kPerSecond = 1'000'000'000;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  if (secs > kMax / kPerSecond || secs < kMin / kPerSecond - 1) return std::nullopt;
  if (secs >= 0) {
    long long whole = secs * kPerSecond;
    if (frac_ns > kMax - whole) return std::nullopt;
    return whole + frac_ns;
  }
  // Counted down from the next second, whose product always fits.
  long long next = (secs + 1) * kPerSecond;
  long long back = kPerSecond - frac_ns;
  if (next < kMin + back) return std::nullopt;
  return next - back;
}

}  // namespace

std::optional<TimePoint> ParseRFC3339(std::string_view s) {
  auto num = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    if (pos + len > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  auto year = num(0, 4), mon = num(5, 2), day = num(8, 2), hour = num(11, 2), min = num(14, 2), sec = num(17, 2);
  if (!year || !mon || !day || !hour || !min || !sec) return std::nullopt;
  // Fields out of range would carry over into another instant. A leap
  // second (:60) is a valid time stamp and reads as the next second.
  if (*mon < 1 || *mon > 12 || *day < 1 || *day > DaysInMonth(*year, *mon) || *hour > 23 || *min > 59 || *sec > 60)
    return std::nullopt;
  std::size_t pos = 19;
  long long frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) {
        frac_ns = frac_ns * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (int i = digits; i < 9; ++i) frac_ns *= 10;
  }
  long offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    auto oh = num(pos + 1, 2), om = num(pos + 4, 2);
    if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600L + *om * 60L) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *mon - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *min;
  tm.tm_sec = *sec;
  auto since_epoch = NanosecondsSinceEpoch(static_cast<long long>(TimeFromUTC(tm)) - offset, frac_ns);
  if (!since_epoch) return std::nullopt;
  return TimePoint(std::chrono::nanoseconds(*since_epoch));
}

}  // namespace platform
