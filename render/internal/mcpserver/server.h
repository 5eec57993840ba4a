#pragma once

// The render program's MCP server: eight tools over one running engine.

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/log.h"
#include "platform/mcp/server.h"
#include "render/internal/engine/engine.h"

namespace velmor::mcpserver {

inline constexpr std::string_view kServerName = "velmor-render";

inline constexpr std::string_view kInstructions =
    "Local Velmor render engine (Gemini image models, Velmor prompt templates). Use render for photoreal "
    "renders from captures/sketches, edit for post-processing an existing image, preview_prompt to see exactly "
    "what would be sent without spending money. Results are written to disk; paths are returned. Renders take "
    "10-60 s; if a call returns status running, call job_status with the id.";

// The server with its tools registered; it keeps no state besides the
// engine. A tool that can't be registered is a programming fault and ends
// the program. logger receives protocol diagnostics (may be null).
std::unique_ptr<platform::mcp::Server> New(std::shared_ptr<engine::Engine> engine, std::string version,
                                           platform::Logger* logger = nullptr);

}  // namespace velmor::mcpserver
