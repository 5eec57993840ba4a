#include "render/internal/mcpserver/server.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "render/internal/mcpserver/inputs.h"
#include "render/internal/mcpserver/tools.h"

namespace velmor::mcpserver {
namespace {

using platform::mcp::CallToolRequest;
using platform::mcp::ToolResult;

constexpr std::string_view kRenderDescription =
    "Render an image: sketch_to_render, photo_restyle, text_to_image or panorama_360. Default: Velmor's studio "
    "pipeline (style presets, studio controls, SketchUp capture template, the same pipeline as the Velmor web "
    "app). mode=photo with photo_restyle: turn a coloured CG render into a real photograph using a photographer "
    "system prompt, your surface-by-surface brief and color_locks (hex), optional references for realism and "
    "mood. Calls Gemini, writes PNG/JPEG + a JSON sidecar (prompts sent, model, cost).";

constexpr std::string_view kEditDescription =
    "Post-process an existing image with Velmor's edit templates: relight, inpaint (mask), outpaint, "
    "object_removal, line_art, diagram_overlay, material_swap (mask), material_extract (moodboard of materials).";

constexpr std::string_view kJobStatusDescription =
    "Get (and optionally wait for) a render/edit job started earlier in this session.";

constexpr std::string_view kListJobsDescription =
    "List recent jobs (this session and the history file), newest first.";

constexpr std::string_view kPreviewPromptDescription =
    "Dry run: build the exact request for a render/edit without calling the AI (no cost): system prompt (photo "
    "mode), prompt text, parts order with image labels, generationConfig, model order. Use it to test briefs, "
    "styles, controls and colour locks.";

constexpr std::string_view kListStylesDescription =
    "Velmor style presets (id, names, prompt fragments, negative prompt).";

constexpr std::string_view kListControlsDescription =
    "Velmor studio control keys and values with the phrase each value adds to the prompt.";

constexpr std::string_view kListModelsDescription =
    "Configured AI backends and models, their cost per image and the order they are tried.";

// Registers a tool whose arguments are checked against the schema of In
// and decoded into an In before body runs.
template <typename In>
void add(platform::mcp::Server& server, std::string_view name, std::string_view description,
         std::function<platform::Result<ToolResult>(const platform::Context&, const CallToolRequest&, const In&)> body) {
  platform::mcp::Tool tool;
  tool.name = std::string(name);
  tool.description = std::string(description);
  tool.input_schema = SchemaOf(In::Fields());
  auto handler = [body = std::move(body)](const platform::Context& ctx,
                                          const CallToolRequest& request) -> platform::Result<ToolResult> {
    auto in = In::Decode(request.arguments);
    if (!in) return std::unexpected(in.error());
    return body(ctx, request, *in);
  };
  if (auto st = server.AddCheckedTool(std::move(tool), std::move(handler)); !st) {
    std::fprintf(stderr, "velmor-render: tool %.*s: %s\n", static_cast<int>(name.size()), name.data(),
                 st.error().Message().c_str());
    std::abort();
  }
}

void addTools(platform::mcp::Server& s, const std::shared_ptr<engine::Engine>& engine) {
  add<renderInput>(s, "render", kRenderDescription,
                   [engine](const auto& ctx, const auto& req, const renderInput& in) {
                     return renderTool(ctx, &req, *engine, in);
                   });
  add<editInput>(s, "edit", kEditDescription, [engine](const auto& ctx, const auto& req, const editInput& in) {
    return editTool(ctx, &req, *engine, in);
  });
  add<jobStatusInput>(s, "job_status", kJobStatusDescription,
                      [engine](const auto& ctx, const auto& req, const jobStatusInput& in) {
                        return jobStatusTool(ctx, &req, *engine, in);
                      });
  add<listJobsInput>(s, "list_jobs", kListJobsDescription,
                     [engine](const auto&, const auto&, const listJobsInput& in) { return listJobsTool(*engine, in); });
  add<previewPromptInput>(s, "preview_prompt", kPreviewPromptDescription,
                          [engine](const auto& ctx, const auto&, const previewPromptInput& in) {
                            return previewPromptTool(*engine, in, ctx);
                          });
  add<emptyInput>(s, "list_styles", kListStylesDescription,
                  [](const auto&, const auto&, const emptyInput&) { return listStylesTool(); });
  add<emptyInput>(s, "list_controls", kListControlsDescription,
                  [](const auto&, const auto&, const emptyInput&) { return listControlsTool(); });
  add<emptyInput>(s, "list_models", kListModelsDescription,
                  [engine](const auto&, const auto&, const emptyInput&) { return listModelsTool(*engine); });
}

}  // namespace

std::unique_ptr<platform::mcp::Server> New(std::shared_ptr<engine::Engine> engine, std::string version,
                                           platform::Logger* logger) {
  auto server = std::make_unique<platform::mcp::Server>(
      platform::mcp::Implementation{.name = std::string(kServerName), .title = "", .version = std::move(version)},
      std::string(kInstructions), logger);
  // Building the tools' schemas waits until after the initialize answer.
  server->AddToolsLater([s = server.get(), engine = std::move(engine)] {
    addTools(*s, engine);
    return platform::Status();
  });
  return server;
}

}  // namespace velmor::mcpserver
