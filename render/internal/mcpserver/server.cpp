/*
 * Builds the program's MCP server and registers its tools, each made of a schema built from a
 * field list, a decoder for the call's JSON arguments and a body. Tools that answer directly go
 * through Add. Tools that wait on a job go through AddWaiting, which gives the body a Waiting tied
 * to the protocol's deferred reply, so the answer can arrive later from a timer or engine callback
 * without a worker thread. New defers registration through AddToolsLater, and any registration
 * failure aborts the process via Refuse. All tool lambdas share the one engine through the
 * shared_ptr each captures.
 */
#include "render/internal/mcpserver/server.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>

#include "render/internal/mcpserver/inputs_internal.h"
#include "render/internal/mcpserver/results_internal.h"
#include "render/internal/mcpserver/tools_internal.h"

namespace velmor::mcpserver {
namespace {

using platform::mcp::CallToolRequest;
using platform::mcp::ToolResult;

// Treats a failed registration as a programming fault: prints the tool name and the status message
// to stderr, then aborts, so a server is never handed back with a tool missing.
void Refuse(std::string_view name, const platform::Status& st) {
  // %.*s with an explicit length is used because a string_view need not be null-terminated.
  std::fprintf(stderr, "velmor-render: tool %.*s: %s\n", static_cast<int>(name.size()), name.data(),
               st.error().Message().c_str());
  std::abort();
}

// Registers a tool whose arguments are checked against the schema of fields
// and decoded by decode before body runs.
template <typename In>
void Add(platform::mcp::Server& server, std::string_view name, std::string_view description,
         std::span<const Field> fields, platform::Result<In> (*decode)(const platform::Json&),
         std::type_identity_t<
             std::function<platform::Result<ToolResult>(const platform::Context&, const CallToolRequest&, const In&)>>
             body) {
  // In is deduced from decode alone, because body's type sits inside type_identity_t; callers can
  // therefore pass plain lambdas, which would not deduce against a std::function parameter.
  platform::mcp::Tool tool;
  tool.name = std::string(name);
  tool.description = std::string(description);
  tool.input_schema = SchemaOf(fields);
  // The handler decodes before anything else. A decode error leaves through ASSIGN_OR_RETURN as
  // the call's error, so body only ever sees a fully decoded In.
  auto handler = [decode, body = std::move(body)](const platform::Context& ctx,
                                                  const CallToolRequest& request) -> platform::Result<ToolResult> {
    ASSIGN_OR_RETURN(auto in, decode(request.arguments));
    return body(ctx, request, in);
  };
  // Any non-OK status from the server ends the program instead of leaving the tool unregistered.
  if (auto st = server.AddCheckedTool(std::move(tool), std::move(handler)); !st) Refuse(name, st);
}

// The reply's side of a tool that waits: the wait holds the call (and so
// its request) alive through its progress and its answer.
Waiting WaitingFor(const platform::Context& ctx, const platform::mcp::Reply& reply) {
  Waiting waiting;
  // timers is borrowed from the reply; the lambdas below copy reply, which keeps its owner alive
  // while they exist.
  waiting.timers = &reply.Timers();
  // progress is filled only when ProgressFn yields a callable; otherwise it stays empty, which
  // Waiting permits.
  if (auto progress = ProgressFn(ctx, &reply.Request())) {
    // Capturing reply beside progress keeps the request that progress reports against alive for as
    // long as progress can be called.
    waiting.progress = [reply, progress](engine::Duration elapsed) { progress(elapsed); };
  }
  // The builder is passed to Finish unevaluated, so the reply decides where the possibly costly
  // result building, such as previews, runs.
  waiting.answer = [reply](std::function<ToolOutcome()> build) { reply.Finish(std::move(build)); };
  return waiting;
}

// Registers a tool that waits on a job without holding a worker.
template <typename In>
void AddWaiting(platform::mcp::Server& server, std::string_view name, std::string_view description,
                std::span<const Field> fields, platform::Result<In> (*decode)(const platform::Json&),
                std::type_identity_t<std::function<void(const platform::Context&, const In&, Waiting)>> body) {
  platform::mcp::Tool tool;
  tool.name = std::string(name);
  tool.description = std::string(description);
  tool.input_schema = SchemaOf(fields);
  auto handler = [decode, body = std::move(body)](const platform::Context& ctx, const CallToolRequest& request,
                                                  const platform::mcp::Reply& reply) {
    // A decode failure is sent straight back through reply.Send and body never runs. On success,
    // body owns answering through the Waiting it receives.
    auto in = decode(request.arguments);
    if (!in) {
      reply.Send(std::unexpected(in.error()));
      return;
    }
    body(ctx, *in, WaitingFor(ctx, reply));
  };
  if (auto st = server.AddCheckedDeferredTool(std::move(tool), std::move(handler)); !st) Refuse(name, st);
}

// Registers eight tools. Three wait on jobs (render, edit, job_status) and five answer directly.
// render and edit share JobArguments and its decoder, so the check of which tasks each accepts
// happens inside the tool bodies.
void AddTools(platform::mcp::Server& s, const std::shared_ptr<engine::Engine>& engine) {
  AddWaiting(
      s, "render",
      "Render an image: sketch_to_render, photo_restyle, text_to_image or panorama_360. Default: Velmor's studio "
      "pipeline (style presets, studio controls, SketchUp capture template, the same pipeline as the Velmor web "
      "app). mode=photo with photo_restyle: turn a coloured CG render into a real photograph using a photographer "
      "system prompt, your surface-by-surface brief and color_locks (hex), optional references for realism and "
      "mood. Calls Gemini, writes PNG/JPEG + a JSON sidecar (prompts sent, model, cost).",
      RenderFields(), DecodeJobArguments, [engine](const platform::Context& ctx, const JobArguments& in, Waiting w) {
        RenderTool(ctx, *engine, in, std::move(w));
      });
  AddWaiting(
      s, "edit",
      "Post-process an existing image with Velmor's edit templates: relight, inpaint (mask), outpaint, "
      "object_removal, line_art, diagram_overlay, material_swap (mask), material_extract (moodboard of materials).",
      EditFields(), DecodeJobArguments, [engine](const platform::Context& ctx, const JobArguments& in, Waiting w) {
        EditTool(ctx, *engine, in, std::move(w));
      });
  AddWaiting(s, "job_status", "Get (and optionally wait for) a render/edit job started earlier in this session.",
             JobStatusFields(), DecodeJobStatusArguments,
             [engine](const platform::Context& ctx, const JobStatusArguments& in, Waiting w) {
               JobStatusTool(ctx, *engine, in, std::move(w));
             });
  // list_jobs needs neither the context nor the request, only the decoded limit.
  Add(s, "list_jobs", "List recent jobs (this session and the history file), newest first.", ListJobsFields(),
      DecodeListJobsArguments,
      [engine](const auto&, const auto&, const ListJobsArguments& in) { return ListJobsTool(*engine, in); });
  // preview_prompt forwards ctx so that ending the call can end its wait for an image decode slot.
  Add(s, "preview_prompt",
      "Dry run: build the exact request for a render/edit without calling the AI (no cost): system prompt (photo "
      "mode), prompt text, parts order with image labels, generationConfig, model order. Use it to test briefs, "
      "styles, controls and colour locks.",
      PreviewPromptFields(), DecodeJobArguments,
      [engine](const auto& ctx, const auto&, const JobArguments& in) { return PreviewPromptTool(*engine, in, ctx); });
  // An empty field list gives a tool with no declared arguments; DecodeNoArguments stands in as
  // its decoder.
  Add(s, "list_styles", "Velmor style presets (id, names, prompt fragments, negative prompt).", {}, DecodeNoArguments,
      [](const auto&, const auto&, const NoArguments&) { return ListStylesTool(); });
  Add(s, "list_controls", "Velmor studio control keys and values with the phrase each value adds to the prompt.", {},
      DecodeNoArguments, [](const auto&, const auto&, const NoArguments&) { return ListControlsTool(); });
  Add(s, "list_models", "Configured AI backends and models, their cost per image and the order they are tried.", {},
      DecodeNoArguments, [engine](const auto&, const auto&, const NoArguments&) { return ListModelsTool(*engine); });
}

}  // namespace

std::unique_ptr<platform::mcp::Server> New(std::shared_ptr<engine::Engine> engine, std::string version,
                                           platform::Logger* logger) {
  // The title field is left empty; name and version identify the server.
  auto server = std::make_unique<platform::mcp::Server>(
      platform::mcp::Implementation{.name = std::string(kServerName), .title = "", .version = std::move(version)},
      std::string(kInstructions), logger);
  // Building the tools' schemas waits until after the initialize answer.
  server->AddToolsLater([s = server.get(), engine = std::move(engine)] {
    // Errors inside AddTools never reach this lambda's status, because Add and AddWaiting abort on
    // failure.
    AddTools(*s, engine);
    // Reaching this line means every tool was registered, so the status is always OK.
    return platform::Status();
  });
  return server;
}

}  // namespace velmor::mcpserver
