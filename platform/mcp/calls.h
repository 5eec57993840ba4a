#pragma once

// The tools/call part of the server: the queue of calls waiting for a
// worker, the workers, each call's context and cancellation, and deferred
// answers. No JSON-RPC parsing here (see dispatcher.h).
//
// Lock order: CallQueue::mu_ before nothing; CallState::mu before
// LineWriter's lock. A thread never holds CallQueue::mu_ and a CallState::mu
// at once, and no handler, build or timer callback runs under either.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/log.h"
#include "platform/base/timer_queue.h"
#include "platform/mcp/line_io.h"
#include "platform/mcp/server.h"

namespace platform::mcp {

struct RegisteredTool {
  Tool tool;
  DeferredToolHandler handler;
  bool checked = false;
};

// One tools/call from its arrival to its answer.
struct CallState {
  const RegisteredTool* tool = nullptr;
  CallToolRequest request;
  std::string raw_id;  // as the client wrote it
  std::string key;     // the id as a lookup key (see IdKey)
  Context ctx = Context::Background();
  CancelFunc cancel;

  std::mutex mu;
  bool cancelled = false;  // by the client: it gets no answer
  bool answered = false;
  std::atomic<bool> finishing = false;  // the answer is given or being built
  std::function<Result<ToolResult>()> build;
};

// The text an answer to a cancelled-before-start call carries.
inline constexpr std::string_view kNotStartedMessage = "cancelled: the server stopped before the call started";

class CallQueue : public std::enable_shared_from_this<CallQueue> {
 public:
  // Answers go to writer; a failed write calls on_broken.
  CallQueue(std::shared_ptr<LineWriter> writer, TimerQueue& timers, Logger* logger, std::function<void()> on_broken);
  // Stop must have returned (Server::Run sees to it).
  ~CallQueue() = default;
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  // Queues a call. False when its id is still in flight (nothing queued),
  // or once stopping.
  bool Add(std::shared_ptr<CallState> call);
  // The client cancelled the call with this key: a waiting call is dropped,
  // a running or deferred one has its context cancelled; neither is answered.
  void Cancel(const std::string& key);
  // Starts nothing more: waiting calls are answered as cancelled, the others
  // have their contexts cancelled; returns once every call is answered and
  // every worker joined.
  void Stop();

  // Reply's ends.
  void Finish(const std::shared_ptr<CallState>& call, std::function<Result<ToolResult>()> build);
  void Send(const std::shared_ptr<CallState>& call, Result<ToolResult> result);
  TimerQueue& Timers() { return timers_; }

 private:
  struct Task {
    std::shared_ptr<CallState> call;
    bool start = true;  // else: build and send the deferred answer
  };

  void Push(Task task);
  void Work();
  void Start(const std::shared_ptr<CallState>& call);
  void Build(CallState& call);
  void Answer(CallState& call, const ToolResult& result);
  void Released();
  void Log(std::string_view message) {
    if (logger_ != nullptr) logger_->Logf("mcp: {}", message);
  }

  std::shared_ptr<LineWriter> writer_;
  TimerQueue& timers_;
  Logger* logger_;
  std::function<void()> on_broken_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<CallState>> calls_;  // in flight, by key
  std::deque<Task> tasks_;                                   // oldest first
  std::vector<std::thread> workers_;
  int idle_workers_ = 0;
  std::size_t unanswered_ = 0;  // calls whose answer (or silence) is not yet final
  bool stopping_ = false;
};

}  // namespace platform::mcp
