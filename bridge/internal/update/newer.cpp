/*
 * Compares dotted version texts by number rather than as text. Parts trims spaces, drops one
 * lower-case leading "v", splits at dots and turns each piece into a number through PieceValue.
 * Newer then walks both lists, padding the shorter with zeros. CheckResult::Available uses it to
 * decide whether the cached latest version beats the running one.
 */
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/internal/update/update.h"
#include "platform/base/text.h"

namespace oskel::update {
namespace {

// A piece that isn't a decimal whole number (like "0-rc1") counts as 0.
std::int64_t PieceValue(std::string_view piece) {
  // std::from_chars rejects a leading '+', so it is dropped here first: "+3" gives 3.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  // Empty, out-of-range ("99999999999999999999") and partly numeric ("0-rc1") pieces all give 0.
  if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return v;
}

std::vector<std::int64_t> Parts(std::string_view version) {
  version = platform::TrimSpace(version);
  if (version.starts_with('v')) version.remove_prefix(1);
  std::vector<std::int64_t> out;
  while (true) {
    auto dot = version.find('.');
    out.push_back(PieceValue(version.substr(0, dot)));
    // With no dot left, substr takes the rest. So "1..2" yields [1, 0, 2], and "" yields [0].
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

bool Newer(const std::string& a, const std::string& b) {
  auto pa = Parts(a);
  auto pb = Parts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    std::int64_t x = i < pa.size() ? pa[i] : 0;
    std::int64_t y = i < pb.size() ? pb[i] : 0;
    // The first differing piece decides: "0.3.10" against "0.3.9" is [0,3,10] against [0,3,9], so
    // 10 > 9 wins.
    if (x != y) return x > y;
  }
  return false;
}

// An empty Latest means no release is known, so nothing is available.
bool CheckResult::Available(const std::string& current) const { return !Latest.empty() && Newer(Latest, current); }

}  // namespace oskel::update
