#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

// Photo mode: a coloured CG render becomes the photograph of the built room.
namespace velmor::photo {

// One pinned surface colour. Colour holds at least one #RGB or #RRGGBB value
// and may carry a name or several values: "moss green (#55634C / #4B5A45)".
struct ColourLock {
  std::string Surface;
  std::string Colour;
};

// "surface=colour"; both sides trimmed of Unicode white space.
platform::Result<ColourLock> ParseColourLock(std::string_view item);

// Blank items are skipped; the first malformed item fails the whole list.
platform::Result<std::vector<ColourLock>> ParseColourLocks(const std::vector<std::string>& items);

// Lines of a colour lock file, unparsed. Err is set when the file cannot be
// opened (no entries) or a line is longer than kMaxColourLockLine (the entries
// read before it are kept).
struct ColourLockFileEntries {
  std::vector<std::string> Entries;
  std::optional<platform::Error> Err;
};

inline constexpr std::size_t kMaxColourLockLine = 64 * 1024;

ColourLockFileEntries ReadColourLockFile(const std::string& path);

// The user text of a photo-mode job: the trimmed brief, then the locks.
std::string BuildUserText(std::string_view brief, const std::vector<ColourLock>& locks);

// Built-in photographer system instruction.
extern const std::string_view defaultPhotoSystemPrompt;

// Text part placed ahead of every reference image of a photo-mode request.
inline constexpr std::string_view kPhotoReferenceLabel =
    "REFERENCE image (do not edit or output it; use it only as a reference for photographic realism, "
    "material quality and lighting mood):";

}  // namespace velmor::photo
