/*
 * Builds the help text that lists the subcommands and the configuration variables, with env_file
 * filled in as the fallback source on the Config line.
 */
#include "render/cmd/velmor-render/usage.h"

#include <fmt/format.h>

namespace velmor::cli {

std::string UsageText(std::string_view env_file) {
  // fmt::format fills the single {} with env_file; a literal brace added to this text would need
  // doubling.
  return fmt::format(
      "velmor-render \u2014 local headless Velmor render engine\n"
      "\n"
      "Usage:\n"
      "  velmor-render mcp                 run the MCP server on stdio (default)\n"
      "  velmor-render render [flags]      render or edit once from the command line\n"
      "  velmor-render prompt [flags]      print the prompt that would be sent (no AI call)\n"
      "  velmor-render doctor              show configuration (no secrets)\n"
      "  velmor-render styles | controls   print style presets / studio controls as JSON\n"
      "  velmor-render version\n"
      "\n"
      "Config: environment variables, else {}\n"
      "  GEMINI_API_KEY, GCP_PROJECT_ID, VERTEX_CREDENTIALS_PATH, VELMOR_OUTPUT_DIR\n",
      env_file);
}

}  // namespace velmor::cli
