/*
 * Checks and parses colour locks written as "surface=colour", where the colour side has to hold a
 * #RGB or #RRGGBB value. It also reads lock entries from a file line by line and joins a brief
 * with its locks into photo-mode user text. ReadColourLockFile returns raw strings without
 * validating them; they are meant to go through ParseColourLocks next, which stops at the first
 * bad item. BuildUserText expects locks that have already passed parsing.
 */
#include "render/internal/photo/photo.h"

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/fs/file.h"

namespace velmor::photo {
namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ASCII only: punctuation and every byte of 0x80 or above count as non-word, so "#abc" followed by
// "-" or by a UTF-8 letter still ends a value.
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// "#" and exactly n hex digits at pos, followed by a non-word byte or the end.
bool HexRunAt(std::string_view text, std::size_t pos, std::size_t n) {
  // The run needs the '#' plus n digits inside text; "#ab" at position 0 with n=3 needs 4 bytes
  // but has 3, so it fails.
  if (pos + 1 + n > text.size()) return false;
  for (std::size_t i = 1; i <= n; ++i) {
    if (!IsHexDigit(text[pos + i])) return false;
  }
  const std::size_t end = pos + 1 + n;
  // A word byte right after the digits rejects the run: "#abc_" and "#55634CZ" fail here, while
  // "#abc-ish" passes.
  return end == text.size() || !IsWordChar(text[end]);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// True when text holds a #RGB or #RRGGBB value ending at an ASCII word boundary.
bool HasHexColour(std::string_view text) {
  // Each '#' is tried in turn, so "#12345Z #abc" matches at the second one. "#abcd" fails both
  // widths: 6 runs past the end, and for 3 the 'd' is a word byte.
  for (std::size_t pos = text.find('#'); pos != std::string_view::npos; pos = text.find('#', pos + 1)) {
    if (HexRunAt(text, pos, 6) || HexRunAt(text, pos, 3)) return true;
  }
  return false;
}

}  // namespace

platform::Result<ColourLock> ParseColourLock(std::string_view item) {
  // Only the first '=' splits, so "a=b=#123456" gives surface "a" and colour "b=#123456".
  const std::size_t eq = item.find('=');
  std::string_view surface;
  std::string_view colour;
  if (eq != std::string_view::npos) {
    surface = platform::TrimSpace(item.substr(0, eq));
    colour = platform::TrimSpace(item.substr(eq + 1));
  }
  // A missing '=' and an empty side after trimming give the same shape message; " wall =  " fails
  // here before any hex check.
  if (eq == std::string_view::npos || surface.empty() || colour.empty()) {
    return platform::Fail(
        fmt::format("colour lock {} must look like \"surface=#RRGGBB\" or \"surface=moss green (#55634C)\"",
                    platform::Quote(item)));
  }
  if (!HasHexColour(colour)) {
    return platform::Fail(fmt::format("colour lock {} has no hex colour (#RRGGBB)", platform::Quote(item)));
  }
  // Copies out of the views so the lock does not depend on item's storage.
  return ColourLock{std::string(surface), std::string(colour)};
}

platform::Result<std::vector<ColourLock>> ParseColourLocks(const std::vector<std::string>& items) {
  std::vector<ColourLock> locks;
  for (const auto& item : items) {
    // Whitespace-only items are dropped before parsing so they never fail the list.
    if (platform::TrimSpace(item).empty()) continue;
    ASSIGN_OR_RETURN(ColourLock lock, ParseColourLock(item));
    locks.push_back(std::move(lock));
  }
  return locks;
}

ColourLockFileEntries ReadColourLockFile(const std::string& path) {
  ColourLockFileEntries result;
  auto content = platform::fs::ReadFile(path);
  if (!content) {
    result.Err = content.error();
    return result;
  }
  std::string_view rest = *content;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // With no newline left, the rest is the final line and the loop ends after it.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    // The '\r' of a CRLF ending is removed before the length check, so a CRLF line of exactly
    // kMaxColourLockLine bytes is still accepted.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The limit applies to the untrimmed line, and exactly the limit is allowed. Entries already
    // collected stay in result alongside Err.
    if (line.size() > kMaxColourLockLine) {
      result.Err = platform::Error(fmt::format("read {}: line longer than {} bytes", path, kMaxColourLockLine));
      return result;
    }
    std::string_view entry = platform::TrimSpace(line);
    // Comment markers are tested after trimming, so an indented "  #comment" is skipped, and so is
    // a bare "#fff" line.
    if (entry.empty() || StartsWith(entry, "#") || StartsWith(entry, "//")) continue;
    // The dash marker needs a following space: "-   sofa=#abc" becomes "sofa=#abc", while
    // "-sofa=#def" and "-=#fff" are kept as written.
    if (StartsWith(entry, "- ")) entry = platform::TrimSpace(entry.substr(2));
    result.Entries.emplace_back(entry);
  }
  return result;
}

std::string BuildUserText(std::string_view brief, const std::vector<ColourLock>& locks) {
  std::string text(platform::TrimSpace(brief));
  // Without locks the result is only the trimmed brief. A blank brief with locks still starts with
  // the two newlines, e.g. "\n\nColour locks ...:\n- wall: #fff".
  if (locks.empty()) return text;
  text += "\n\nColour locks (these must match the image and must not drift toward beige or grey):";
  for (const auto& lock : locks) {
    text += "\n- ";
    text += lock.Surface;
    text += ": ";
    text += lock.Colour;
  }
  return text;
}

}  // namespace velmor::photo
