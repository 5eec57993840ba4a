#include "render/cmd/velmor-render/catalog_commands.h"

#include "platform/json/json.h"
#include "render/cmd/velmor-render/print_json.h"
#include "render/internal/prompt/controls.h"
#include "render/internal/prompt/styles.h"

namespace velmor::cli {

// Both listings are built-in tables: no settings, no credentials.

int RunStyles(const Invocation& inv) {
  PrintJSON(prompt::StylePresetsJSON(), inv.Out);
  inv.Out.flush();
  return 0;
}

int RunControls(const Invocation& inv) {
  PrintJSON(prompt::ControlCatalogJSON(), inv.Out);
  inv.Out.flush();
  return 0;
}

}  // namespace velmor::cli
