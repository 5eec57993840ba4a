#include "platform/mcp/server.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/mcp/calls.h"
#include "platform/mcp/dispatcher.h"
#include "platform/mcp/line_io.h"
#include "platform/mcp/registry.h"
#include "platform/mcp/transport.h"

// The server in three parts: the transport (transport.h, line_io.h) reads
// lines on one thread and writes whole lines from any; the dispatcher
// (dispatcher.h) turns each line into its answer on the reading thread; the
// calls (calls.h) run tools/call on at most kMaxRunningCalls workers and
// send their answers, now or later.
//
// Lock order, outermost first: the transport's dispatch lock (held while a
// line is handled) > CallQueue's lock or one CallState's lock (never both)
// > the LineWriter's lock. Context and TimerQueue locks are leaves: no
// callback runs under them.

namespace platform::mcp {

const std::vector<std::string_view>& SupportedProtocolVersions() {
  static const std::vector<std::string_view> kVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return kVersions;
}

std::string_view NegotiateProtocolVersion(std::string_view requested) {
  for (auto v : SupportedProtocolVersions()) {
    if (v == requested) return v;
  }
  return kLatestProtocolVersion;
}

namespace {

DeferredToolHandler Deferred(ToolHandler handler) {
  return [handler = std::move(handler)](const Context& ctx, const CallToolRequest& request, const Reply& reply) {
    reply.Send(handler(ctx, request));
  };
}

}  // namespace

class Server::Impl {
 public:
  Impl(Implementation implementation, std::string instructions, Logger* logger)
      : implementation_(std::move(implementation)),
        instructions_(std::move(instructions)),
        logger_(logger),
        tools_(logger) {}

  Status Run(const Context& ctx, int in_fd, int out_fd);

  Implementation implementation_;
  std::string instructions_;
  Logger* logger_;
  ToolRegistry tools_;
  std::size_t output_pipe_bytes_ = 0;
  // Before the calls: no timer outlives what it refers to.
  TimerQueue timers_;
};

Status Server::Impl::Run(const Context& ctx, int in_fd, int out_fd) {
  IgnoreSigpipe();
  auto writer = std::make_shared<LineWriter>(out_fd);
  if (output_pipe_bytes_ > 0) writer->WidenPipe(output_pipe_bytes_);
  auto [run_ctx, stop] = Context::WithCancel(ctx);
  tools_.Forget();

  auto calls = std::make_shared<CallQueue>(writer, timers_, logger_, stop);
  Dispatcher dispatcher({implementation_, instructions_}, tools_, writer, calls, run_ctx, logger_, stop);
  Status status = ServeLines(run_ctx, in_fd, kMaxRequestLineBytes,
                             [&dispatcher](const InputLine& line) { dispatcher.Handle(line); });
  if (status && writer->Broken()) status = Fail("write standard output: the client went away");

  calls->Stop();
  writer->Close();
  stop();
  return status;
}

Server::Server(Implementation implementation, std::string instructions, Logger* logger)
    : impl_(std::make_unique<Impl>(std::move(implementation), std::move(instructions), logger)) {}

Server::~Server() = default;

Status Server::AddTool(Tool tool, ToolHandler handler) {
  if (!handler) return impl_->tools_.Add(std::move(tool), nullptr, false);
  return impl_->tools_.Add(std::move(tool), Deferred(std::move(handler)), false);
}

Status Server::AddCheckedTool(Tool tool, ToolHandler handler) {
  if (!handler) return impl_->tools_.Add(std::move(tool), nullptr, true);
  return impl_->tools_.Add(std::move(tool), Deferred(std::move(handler)), true);
}

Status Server::AddCheckedDeferredTool(Tool tool, DeferredToolHandler handler) {
  return impl_->tools_.Add(std::move(tool), std::move(handler), true);
}

void Server::AddToolsLater(std::function<Status()> add_tools) { impl_->tools_.AddLater(std::move(add_tools)); }

Status Server::LoadTools() { return impl_->tools_.Load(); }

void Server::SetOutputPipeBytes(std::size_t bytes) { impl_->output_pipe_bytes_ = bytes; }

Status Server::Run(const Context& ctx, int in_fd, int out_fd) { return impl_->Run(ctx, in_fd, out_fd); }

}  // namespace platform::mcp
