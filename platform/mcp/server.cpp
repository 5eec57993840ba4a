#include "platform/mcp/server.h"

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/exception_text.h"
#include "platform/base/text.h"
#include "platform/json/raw_json.h"
#include "platform/mcp/line_io.h"
#include "platform/mcp/result_writer.h"
#include "platform/mcp/schema.h"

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

using rawjson::FindRawMember;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

struct RegisteredTool {
  Tool tool;
  ToolHandler handler;
  bool checked = false;
};

// Shared by Run and its reader thread.
struct ReadLoop {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;  // the input ended or failed
  Status status;

  std::mutex dispatch_mu;  // held while a line is handled
  bool stopped = false;    // guarded by dispatch_mu: handle no more lines
};

// One tools/call in flight.
struct Call {
  std::mutex mu;
  CancelFunc cancel;
  bool cancelled = false;  // by the client: it gets no answer
  bool answered = false;
};

// A tools/call with all it needs to run, from its arrival to its answer.
struct PendingCall {
  const RegisteredTool* tool;
  Context ctx;
  CallToolRequest request;
  Json id;
  std::string key;  // the id's JSON text
  std::shared_ptr<Call> call;
};

Json ToolJson(const Tool& tool) {
  Json j = Json::object();
  j["name"] = tool.name;
  if (!tool.title.empty()) j["title"] = tool.title;
  if (!tool.description.empty()) j["description"] = tool.description;
  j["inputSchema"] = tool.input_schema;
  const ToolAnnotations& a = tool.annotations;
  Json hints = Json::object();
  if (a.title) hints["title"] = *a.title;
  if (a.read_only_hint) hints["readOnlyHint"] = *a.read_only_hint;
  if (a.destructive_hint) hints["destructiveHint"] = *a.destructive_hint;
  if (a.idempotent_hint) hints["idempotentHint"] = *a.idempotent_hint;
  if (a.open_world_hint) hints["openWorldHint"] = *a.open_world_hint;
  if (!hints.empty()) j["annotations"] = std::move(hints);
  return j;
}

std::string ResultLine(const Json& id, std::string_view result_json) {
  std::string line = R"({"jsonrpc":"2.0","id":)";
  line += WriteJSON(id);
  line += R"(,"result":)";
  line += result_json;
  line += '}';
  return line;
}

// The id of a message the parser refused, when it can still be read.
Json ReadableId(std::string_view line) {
  auto raw = FindRawMember(line, "id");
  if (!raw) return nullptr;
  auto id = ParseJSON(*raw);
  if (!id || !(id->is_string() || id->is_number())) return nullptr;
  return *id;
}

std::string ErrorLine(const Json& id, int code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  std::string line = R"({"jsonrpc":"2.0","id":)";
  line += WriteJSON(id);
  line += R"(,"error":)";
  line += WriteJSON(error);
  line += '}';
  return line;
}

// A vanished client must show up as a failed write, not kill the process.
void IgnoreSigpipe() {
#ifndef _WIN32  // Windows has no SIGPIPE: a failed write just returns an error
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
#endif
}

}  // namespace

class Server::Impl {
 public:
  Impl(Implementation implementation, std::string instructions, Logger* logger)
      : implementation_(std::move(implementation)), instructions_(std::move(instructions)), logger_(logger) {}

  Status Add(Tool tool, ToolHandler handler, bool checked);
  void SetOutputPipeBytes(std::size_t bytes) { output_pipe_bytes_ = bytes; }
  void AddLater(std::function<Status()> add_tools) {
    add_later_ = std::move(add_tools);
    loaded_ = false;
  }
  Status LoadTools();
  Status Run(const Context& ctx, int in_fd, int out_fd);

 private:
  void HandleInput(const InputLine& line);
  void HandleLine(const std::string& line);
  void HandleNotification(const std::string& method, const Json* params);
  void Initialize(const Json& id, const Json* params);
  void StartCall(const Json& id, const Json* params, std::string_view line);
  void Enqueue(std::unique_ptr<PendingCall> pending);
  void Work();
  void RunCall(PendingCall& pending);
  ToolResult Invoke(const RegisteredTool& tool, const Context& ctx, CallToolRequest& request);
  const std::string& ToolsList();
  void CancelAll();
  void StopWorkers();
  void Send(std::string line);
  void Send(std::span<const std::string_view> parts);
  void SendError(const Json& id, int code, std::string_view message) { Send(ErrorLine(id, code, message)); }
  void Log(std::string_view message) {
    if (logger_ != nullptr) logger_->Logf("mcp: {}", message);
  }

  Implementation implementation_;
  std::string instructions_;
  Logger* logger_;
  std::map<std::string, RegisteredTool> tools_;  // by name, so tools/list comes out sorted
  std::function<Status()> add_later_;
  bool loaded_ = true;
  Status load_status_;
  std::size_t output_pipe_bytes_ = 0;

  // State of one Run.
  std::shared_ptr<LineWriter> writer_;
  CancelFunc stop_;
  Context run_ctx_ = Context::Background();
  std::string tools_list_;  // the tools/list result, made at the first tools/list of a Run
  std::mutex calls_mu_;
  std::condition_variable calls_cv_;
  std::map<std::string, std::shared_ptr<Call>> calls_;  // running or waiting, by key
  std::deque<std::unique_ptr<PendingCall>> waiting_;    // oldest first
  std::vector<std::thread> workers_;
  int idle_workers_ = 0;
  bool closing_ = false;  // workers end once nothing is waiting
};

Status Server::Impl::Add(Tool tool, ToolHandler handler, bool checked) {
  if (tool.name.empty()) return Fail("tool name is empty");
  if (tools_.contains(tool.name)) return Fail("tool " + Quote(tool.name) + " is registered twice");
  if (!handler) return Fail("tool " + Quote(tool.name) + " has no handler");
  const Json& schema = tool.input_schema;
  if (!schema.is_object() || schema.value("type", Json()) != "object") {
    return Fail("tool " + Quote(tool.name) + ": input schema must be an object schema");
  }
  if (checked) {
    if (auto st = CheckSchema(schema); !st) return Fail(Error::Wrap("tool " + Quote(tool.name), st.error()));
  }
  std::string name = tool.name;
  tools_.emplace(std::move(name), RegisteredTool{std::move(tool), std::move(handler), checked});
  return {};
}

Status Server::Impl::LoadTools() {
  if (loaded_) return load_status_;
  loaded_ = true;
  load_status_ = add_later_ ? add_later_() : Status();
  add_later_ = nullptr;
  if (!load_status_) Log("tools not registered: " + load_status_.error().Message());
  return load_status_;
}

Status Server::Impl::Run(const Context& ctx, int in_fd, int out_fd) {
  IgnoreSigpipe();
  writer_ = std::make_shared<LineWriter>(out_fd);
  if (output_pipe_bytes_ > 0) writer_->WidenPipe(output_pipe_bytes_);
  auto [run_ctx, stop] = Context::WithCancel(ctx);
  run_ctx_ = run_ctx;
  stop_ = stop;

  tools_list_.clear();

  // Lines are read and handled on a thread of their own with plain blocking
  // reads; this thread waits for the input to end or the context to be
  // cancelled, then wakes the reader to join it.
  LineReader lines(in_fd, kMaxRequestLineBytes);
  if (auto st = lines.EnableInterrupt(); !st) {
    stop();
    return Fail(Error::Wrap("cannot start the input reader", st.error()));
  }
  auto loop = std::make_shared<ReadLoop>();
  run_ctx.OnCancel([loop] {
    std::lock_guard lock(loop->mu);
    loop->cv.notify_all();
  });
  std::thread reader;
  try {
    reader = std::thread([loop, this, &lines] {
      for (;;) {
        auto line = lines.Next();
        if (!line || !*line) {
          std::lock_guard lock(loop->mu);
          loop->ended = true;
          if (!line) loop->status = std::unexpected(line.error());
          loop->cv.notify_all();
          return;
        }
        std::lock_guard dispatch(loop->dispatch_mu);
        if (loop->stopped) return;
        HandleInput(**line);
      }
    });
  } catch (const std::system_error& e) {
    stop();
    return Fail(Errorf("cannot start the input reader: {}", e.what()));
  }

  Status status;
  {
    std::unique_lock lock(loop->mu);
    for (;;) {
      if (loop->ended || run_ctx.Done()) break;
      if (auto deadline = run_ctx.Deadline()) {
        loop->cv.wait_until(lock, *deadline);
      } else {
        loop->cv.wait(lock);
      }
    }
    status = loop->status;
  }
  {
    std::lock_guard dispatch(loop->dispatch_mu);
    loop->stopped = true;
  }
  lines.Interrupt();
  reader.join();
  if (status && writer_->Broken()) status = Fail("write standard output: the client went away");

  CancelAll();
  StopWorkers();
  writer_->Close();
  stop();
  return status;
}

void Server::Impl::Send(std::string line) {
  if (auto st = writer_->WriteLine(std::move(line)); !st) {
    Log(st.error().Message());
    stop_();
  }
}

void Server::Impl::Send(std::span<const std::string_view> parts) {
  if (auto st = writer_->WriteLine(parts); !st) {
    Log(st.error().Message());
    stop_();
  }
}

void Server::Impl::HandleInput(const InputLine& line) {
  if (!line.too_long) {
    HandleLine(line.text);
    return;
  }
  Log(fmt::format("dropped a message longer than {} bytes", kMaxRequestLineBytes));
  SendError(nullptr, kParseError, fmt::format("Parse error: message longer than {} bytes", kMaxRequestLineBytes));
}

void Server::Impl::HandleLine(const std::string& line) {
  if (TrimASCIISpace(line).empty()) return;
  auto parsed = ParseJSON(line);
  if (!parsed) {
    Log("unparsable message: " + parsed.error().Message());
    if (parsed.error().Find<JsonTooDeep>() != nullptr) {
      SendError(ReadableId(line), kParseError, fmt::format("Parse error: nested deeper than {} levels", kMaxJSONDepth));
    } else {
      SendError(nullptr, kParseError, "Parse error");
    }
    return;
  }
  const Json& msg = *parsed;
  if (!msg.is_object()) {
    SendError(nullptr, kInvalidRequest, "Invalid Request: a message must be a JSON object");
    return;
  }

  auto id_it = msg.find("id");
  bool has_id = id_it != msg.end();
  bool id_ok = has_id && (id_it->is_string() || id_it->is_number());
  Json id = id_ok ? *id_it : Json();

  auto method_it = msg.find("method");
  if (method_it == msg.end()) {
    // An answer to a request of ours; we send none, so there is nothing to do.
    if (has_id && (msg.contains("result") || msg.contains("error"))) return;
    SendError(id, kInvalidRequest, "Invalid Request: no method");
    return;
  }
  if (!method_it->is_string()) {
    SendError(id, kInvalidRequest, "Invalid Request: method must be a string");
    return;
  }
  if (msg.value("jsonrpc", Json()) != "2.0") {
    SendError(id, kInvalidRequest, R"(Invalid Request: jsonrpc must be "2.0")");
    return;
  }
  const Json* params = nullptr;
  if (auto p = msg.find("params"); p != msg.end()) {
    if (!p->is_object() && !p->is_array()) {
      SendError(id, kInvalidRequest, "Invalid Request: params must be an object");
      return;
    }
    params = &*p;
  }

  const std::string& method = method_it->get_ref<const std::string&>();
  if (!has_id) {
    HandleNotification(method, params);
    return;
  }
  if (!id_ok) {
    SendError(id, kInvalidRequest, "Invalid Request: id must be a string or a number");
    return;
  }

  if (method == "initialize") {
    Initialize(id, params);
    (void)LoadTools();  // while the client reads the answer; a failure is logged and answered later
  } else if (method == "ping") {
    Send(ResultLine(id, "{}"));
  } else if (method == "tools/list" || method == "tools/call") {
    if (auto st = LoadTools(); !st) {
      SendError(id, kInternalError, "Internal error: " + st.error().Message());
    } else if (method == "tools/list") {
      Send(ResultLine(id, ToolsList()));
    } else {
      StartCall(id, params, line);
    }
  } else {
    SendError(id, kMethodNotFound, "Method not found: " + method);
  }
}

// Made on demand: a large tool table would otherwise delay the answer to
// initialize.
const std::string& Server::Impl::ToolsList() {
  if (!tools_list_.empty()) return tools_list_;
  Json list = Json::array();
  for (const auto& [name, registered] : tools_) list.push_back(ToolJson(registered.tool));
  Json result = Json::object();
  result["tools"] = std::move(list);
  tools_list_ = WriteJSON(result);
  return tools_list_;
}

void Server::Impl::HandleNotification(const std::string& method, const Json* params) {
  if (method != "notifications/cancelled" || params == nullptr || !params->is_object()) return;
  auto request_id = params->find("requestId");
  if (request_id == params->end()) return;
  std::shared_ptr<Call> call;
  std::unique_ptr<PendingCall> dropped;  // released outside the lock
  {
    std::lock_guard lock(calls_mu_);
    auto it = calls_.find(WriteJSON(*request_id));
    if (it == calls_.end()) return;  // finished already, or never ours
    call = it->second;
    // A call still waiting is dropped: it never runs and its id is free.
    auto waiting = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& p) { return p->call == call; });
    if (waiting != waiting_.end()) {
      dropped = std::move(*waiting);
      waiting_.erase(waiting);
      calls_.erase(it);
    }
  }
  {
    std::lock_guard lock(call->mu);
    if (call->answered) return;
    call->cancelled = true;
  }
  call->cancel();
}

void Server::Impl::Initialize(const Json& id, const Json* params) {
  if (params == nullptr || !params->is_object()) {
    SendError(id, kInvalidParams, "Invalid params: initialize needs an object");
    return;
  }
  std::string requested;
  if (auto v = params->find("protocolVersion"); v != params->end() && v->is_string()) requested = v->get<std::string>();

  Json info = Json::object();
  info["name"] = implementation_.name;
  if (!implementation_.title.empty()) info["title"] = implementation_.title;
  info["version"] = implementation_.version;
  Json result = Json::object();
  result["protocolVersion"] = NegotiateProtocolVersion(requested);
  result["capabilities"] = Json{{"tools", Json::object()}};
  result["serverInfo"] = std::move(info);
  if (!instructions_.empty()) result["instructions"] = instructions_;
  Send(ResultLine(id, WriteJSON(result)));
}

void Server::Impl::StartCall(const Json& id, const Json* params, std::string_view line) {
  if (params == nullptr || !params->is_object()) {
    SendError(id, kInvalidParams, "Invalid params: tools/call needs an object");
    return;
  }
  auto name = params->find("name");
  if (name == params->end() || !name->is_string()) {
    SendError(id, kInvalidParams, "Invalid params: tool name missing");
    return;
  }
  auto tool = tools_.find(name->get<std::string>());
  if (tool == tools_.end()) {
    SendError(id, kInvalidParams, "Invalid params: unknown tool " + Quote(name->get<std::string>()));
    return;
  }

  CallToolRequest request;
  request.name = tool->first;
  if (auto args = params->find("arguments"); args != params->end()) {
    request.arguments = *args;
    auto raw_params = FindRawMember(line, "params");
    auto raw_args = raw_params ? FindRawMember(*raw_params, "arguments") : std::nullopt;
    request.raw_arguments = raw_args ? std::string(*raw_args) : WriteJSON(*args);
  }
  if (auto meta = params->find("_meta"); meta != params->end() && meta->is_object()) {
    auto token = meta->find("progressToken");
    if (token != meta->end() && (token->is_string() || token->is_number())) request.progress_token = *token;
  }

  std::string key = WriteJSON(id);
  auto call = std::make_shared<Call>();
  auto [call_ctx, cancel] = Context::WithCancel(run_ctx_);
  call->cancel = cancel;
  bool inserted = false;
  {
    std::lock_guard lock(calls_mu_);
    inserted = calls_.emplace(key, call).second;
  }
  if (!inserted) {
    SendError(id, kInvalidRequest, "Invalid Request: request id already in use");
    return;
  }

  if (!request.progress_token.is_null()) {
    request.progress_sender = [writer = writer_, call, token = request.progress_token](
                                  double progress, std::string_view message) -> Status {
      Json note = Json::object();
      note["progressToken"] = token;
      note["progress"] = progress;
      if (!message.empty()) note["message"] = message;
      std::string text = R"({"jsonrpc":"2.0","method":"notifications/progress","params":)" + WriteJSON(note) + "}";
      std::lock_guard lock(call->mu);
      if (call->answered || call->cancelled) return Fail("the tool call has ended");
      return writer->WriteLine(std::move(text));
    };
  }
  Enqueue(std::make_unique<PendingCall>(
      PendingCall{&tool->second, call_ctx, std::move(request), id, std::move(key), std::move(call)}));
}

// Starts a worker while calls wait and fewer than kMaxRunningCalls run.
void Server::Impl::Enqueue(std::unique_ptr<PendingCall> pending) {
  std::unique_lock lock(calls_mu_);
  waiting_.push_back(std::move(pending));
  calls_cv_.notify_one();
  if (waiting_.size() <= static_cast<std::size_t>(idle_workers_) ||
      workers_.size() >= static_cast<std::size_t>(kMaxRunningCalls)) {
    return;
  }
  try {
    workers_.emplace_back([this] { Work(); });
    return;
  } catch (const std::system_error& e) {
    Log(std::string("cannot start a tool call worker: ") + e.what());
  }
  if (!workers_.empty()) return;  // the call waits for a running worker
  std::unique_ptr<PendingCall> failed = std::move(waiting_.back());
  waiting_.pop_back();
  calls_.erase(failed->key);
  lock.unlock();
  SendError(failed->id, kInternalError, "Internal error: cannot start the tool call");
}

void Server::Impl::Work() {
  std::unique_lock lock(calls_mu_);
  for (;;) {
    ++idle_workers_;
    calls_cv_.wait(lock, [&] { return !waiting_.empty() || closing_; });
    --idle_workers_;
    if (waiting_.empty()) return;
    std::unique_ptr<PendingCall> pending = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    RunCall(*pending);
    pending.reset();  // the request's memory goes with its answer
    lock.lock();
  }
}

void Server::Impl::RunCall(PendingCall& pending) {
  // The result's bytes go as soon as the line holds them; large images go
  // from where they lie.
  const ToolResult result = Invoke(*pending.tool, pending.ctx, pending.request);
  std::string own;
  const std::vector<std::string_view> line = ToolResultParts(pending.id, result, own);
  // The id is free again once answered: a client may reuse it at once.
  {
    std::lock_guard lock(calls_mu_);
    calls_.erase(pending.key);
  }
  Call& call = *pending.call;
  std::lock_guard lock(call.mu);
  if (call.cancelled) return;
  call.answered = true;
  Send(line);
}

ToolResult Server::Impl::Invoke(const RegisteredTool& tool, const Context& ctx, CallToolRequest& request) {
  try {
    if (tool.checked) {
      auto args = CheckArguments(tool.tool.input_schema, std::move(request.arguments));
      if (!args) return ToolResult::Error("invalid arguments: " + args.error().Message());
      request.arguments = std::move(*args);
    }
    auto result = tool.handler(ctx, request);
    if (!result) return ToolResult::Error(result.error().Message());
    return std::move(*result);
  } catch (const std::exception& e) {
    Log("tool " + Quote(tool.tool.name) + " threw: " + e.what());
    return ToolResult::Error(ExceptionText(e));
  } catch (...) {
    Log("tool " + Quote(tool.tool.name) + " threw");
    return ToolResult::Error("tool " + tool.tool.name + " failed");
  }
}

void Server::Impl::CancelAll() {
  std::vector<std::shared_ptr<Call>> calls;
  {
    std::lock_guard lock(calls_mu_);
    for (auto& [key, call] : calls_) calls.push_back(call);
  }
  // Their answers still go out, for a client that reads on after closing
  // its end of our input.
  for (auto& call : calls) call->cancel();
}

// Lets the workers run what still waits (with cancelled contexts) and joins
// them.
void Server::Impl::StopWorkers() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(calls_mu_);
    closing_ = true;
    calls_cv_.notify_all();
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  std::lock_guard lock(calls_mu_);
  closing_ = false;
}

Server::Server(Implementation implementation, std::string instructions, Logger* logger)
    : impl_(std::make_unique<Impl>(std::move(implementation), std::move(instructions), logger)) {}

Server::~Server() = default;

Status Server::AddTool(Tool tool, ToolHandler handler) {
  return impl_->Add(std::move(tool), std::move(handler), false);
}

Status Server::AddCheckedTool(Tool tool, ToolHandler handler) {
  return impl_->Add(std::move(tool), std::move(handler), true);
}

void Server::AddToolsLater(std::function<Status()> add_tools) { impl_->AddLater(std::move(add_tools)); }

Status Server::LoadTools() { return impl_->LoadTools(); }

void Server::SetOutputPipeBytes(std::size_t bytes) { impl_->SetOutputPipeBytes(bytes); }

Status Server::Run(const Context& ctx, int in_fd, int out_fd) { return impl_->Run(ctx, in_fd, out_fd); }

}  // namespace platform::mcp
