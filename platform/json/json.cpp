#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "platform/base/civil_time.h"
#include "platform/base/utf8.h"

namespace platform {
namespace {

void WriteString(std::string& out, std::string_view s, bool escape_html) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      s.remove_prefix(1);
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
      }
      if (c < 0x20 || (escape_html && (c == '<' || c == '>' || c == '&'))) {
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    auto [r, size] = DecodeRune(s);
    if (r == kReplacementChar && size == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(0, size));
    }
    s.remove_prefix(size);
  }
  out.push_back('"');
}

void Newline(std::string& out, const JsonStyle& style, int depth) {
  if (style.indent <= 0) return;
  out.push_back('\n');
  out.append(static_cast<std::size_t>(style.indent * depth), ' ');
}

// A value that opens no nesting: a scalar, or an empty array or object.
void WriteLeaf(std::string& out, const Json& v, const JsonStyle& style) {
  switch (v.type()) {
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += FormatJSONNumber(v.get<double>());
      return;
    case Json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>(), style.escape_html);
      return;
    case Json::value_t::array:
      out += "[]";
      return;
    case Json::value_t::object:
      out += "{}";
      return;
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      out += "null";
      return;
  }
}

// Kept off the call stack: trees built in code have no depth limit.
void WriteTree(std::string& out, const Json& root, const JsonStyle& style) {
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> open;
  const Json* value = &root;
  for (;;) {
    if (value != nullptr) {
      if (value->is_structured() && !value->empty()) {
        out.push_back(value->is_array() ? '[' : '{');
        open.push_back({value, value->cbegin()});
      } else {
        WriteLeaf(out, *value, style);
      }
      value = nullptr;
    }
    if (open.empty()) return;
    Open& top = open.back();
    int depth = static_cast<int>(open.size());
    if (top.next == top.container->cend()) {
      Newline(out, style, depth - 1);
      out.push_back(top.container->is_array() ? ']' : '}');
      open.pop_back();
      continue;
    }
    if (top.next != top.container->cbegin()) out.push_back(',');
    Newline(out, style, depth);
    if (top.container->is_object()) {
      WriteString(out, top.next.key(), style.escape_html);
      out += style.indent > 0 ? ": " : ":";
    }
    value = &*top.next;
    ++top.next;
  }
}

}  // namespace

std::string FormatJSONNumber(double v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return "0";
  char buf[64];
  double abs = std::fabs(v);
  bool exponent = abs < 1e-6 || abs >= 1e21;
  auto fmt = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
  std::string s(buf, res.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7"
    auto e = s.find('e');
    if (e != std::string::npos && e + 3 < s.size() + 1 && s[e + 2] == '0' && s.size() - e == 4) {
      s.erase(e + 2, 1);
    }
  }
  return s;
}

std::string WriteJSON(const Json& v, const JsonStyle& style) {
  std::string out;
  WriteTree(out, v, style);
  return out;
}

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
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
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

static_assert(std::is_same_v<TimePoint::duration, std::chrono::nanoseconds>);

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
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':')
    return std::nullopt;
  auto year = num(0, 4), mon = num(5, 2), day = num(8, 2), hour = num(11, 2), min = num(14, 2), sec = num(17, 2);
  if (!year || !mon || !day || !hour || !min || !sec) return std::nullopt;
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
    if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':') return std::nullopt;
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
