/*
 * Supplies the extra release keys and the default feed address from build-time macros, with
 * fallbacks when the build defines none.
 */
#include "bridge/internal/update/update.h"

// Set by the build (see this folder's CMakeLists.txt).
#ifndef OSKEL_EXTRA_RELEASE_KEYS
#define OSKEL_EXTRA_RELEASE_KEYS ""
#endif
#ifndef OSKEL_UPDATE_FEED_HOST
#define OSKEL_UPDATE_FEED_HOST "oskel-model.example.com"
#endif

namespace oskel::update {

std::string_view ExtraReleaseKeys() { return OSKEL_EXTRA_RELEASE_KEYS; }

std::string_view DefaultFeedURL() {
  // Assembled once on the first call, so the returned view stays valid for the rest of the
  // program.
  static const std::string kUrl =
      std::string("https://") + OSKEL_UPDATE_FEED_HOST + "/wp-content/uploads/oskel-model/latest.json";
  return kUrl;
}

}  // namespace oskel::update
