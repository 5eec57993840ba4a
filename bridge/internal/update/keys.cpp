#include "bridge/internal/update/update.h"

namespace oskel::update {

// Public halves of the maker's release-signing keys. The private halves never
// leave the maker's release machine.
KeyTable BuiltinKeys() {
  return {
      {"oskel-release-2026-11", "Yw_OuL3BUb-uA24TN_fd5aDObMTX9CvnGFs-qV70C6o"},
  };
}

}  // namespace oskel::update
