#include "platform/mcp/calls.h"

#include <exception>
#include <system_error>
#include <utility>

#include "platform/base/exception_text.h"
#include "platform/base/text.h"
#include "platform/mcp/result_writer.h"
#include "platform/mcp/schema.h"

namespace platform::mcp {

struct Reply::State {
  std::shared_ptr<CallQueue> queue;
  std::shared_ptr<CallState> call;

  State(std::shared_ptr<CallQueue> q, std::shared_ptr<CallState> c) : queue(std::move(q)), call(std::move(c)) {}
  // A handler that dropped its call without answering must not hang it.
  ~State() {
    queue->Finish(
        call, [name = call->request.name]() -> Result<ToolResult> { return Fail("tool " + name + " gave no answer"); });
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

void Reply::Finish(std::function<Result<ToolResult>()> build) const {
  state_->queue->Finish(state_->call, std::move(build));
}

void Reply::Send(Result<ToolResult> result) const { state_->queue->Send(state_->call, std::move(result)); }

const CallToolRequest& Reply::Request() const { return state_->call->request; }

TimerQueue& Reply::Timers() const { return state_->queue->Timers(); }

CallQueue::CallQueue(std::shared_ptr<LineWriter> writer, TimerQueue& timers, Logger* logger,
                     std::function<void()> on_broken)
    : writer_(std::move(writer)), timers_(timers), logger_(logger), on_broken_(std::move(on_broken)) {}

bool CallQueue::Add(std::shared_ptr<CallState> call) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || !calls_.emplace(call->key, call).second) return false;
    ++unanswered_;
  }
  Push(Task{std::move(call), true});
  return true;
}

void CallQueue::Cancel(const std::string& key) {
  std::shared_ptr<CallState> call;
  bool dropped = false;
  {
    std::lock_guard lock(mu_);
    auto it = calls_.find(key);
    if (it == calls_.end()) return;  // finished already, or never ours
    call = it->second;
    // A call still waiting never runs and its id is free at once.
    for (auto task = tasks_.begin(); task != tasks_.end(); ++task) {
      if (task->call == call && task->start) {
        tasks_.erase(task);
        calls_.erase(it);
        dropped = true;
        break;
      }
    }
  }
  {
    std::lock_guard lock(call->mu);
    if (call->answered) return;
    call->cancelled = true;
  }
  call->cancel();
  if (dropped) Released();
}

// Starts a worker while tasks wait and fewer than kMaxRunningCalls exist.
void CallQueue::Push(Task task) {
  std::unique_lock lock(mu_);
  tasks_.push_back(std::move(task));
  cv_.notify_one();
  if (tasks_.size() <= static_cast<std::size_t>(idle_workers_) ||
      workers_.size() >= static_cast<std::size_t>(kMaxRunningCalls)) {
    return;
  }
  try {
    workers_.emplace_back([this] { Work(); });
    return;
  } catch (const std::system_error& e) {
    Log(std::string("cannot start a tool call worker: ") + e.what());
  }
  if (!workers_.empty()) return;  // the task waits for a running worker
  Task failed = std::move(tasks_.back());
  tasks_.pop_back();
  lock.unlock();
  if (failed.start) {
    Send(failed.call, Fail("cannot start the tool call"));
  } else {
    Build(*failed.call);
  }
}

void CallQueue::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_workers_;
    cv_.wait(lock, [&] { return !tasks_.empty() || (stopping_ && unanswered_ == 0); });
    --idle_workers_;
    if (tasks_.empty()) return;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    const bool refused = task.start && stopping_;
    lock.unlock();
    if (refused) {
      // The client has gone: nothing new starts, whatever it would cost.
      Send(task.call, ToolResult::Error(std::string(kNotStartedMessage)));
    } else if (task.start) {
      Start(task.call);
    } else {
      Build(*task.call);
    }
    task.call.reset();  // the request's memory goes with its answer
    lock.lock();
  }
}

void CallQueue::Start(const std::shared_ptr<CallState>& call) {
  const RegisteredTool& tool = *call->tool;
  Reply reply(std::make_shared<Reply::State>(shared_from_this(), call));
  try {
    if (tool.checked) {
      auto args = CheckArguments(tool.tool.input_schema, std::move(call->request.arguments));
      if (!args) {
        reply.Send(ToolResult::Error("invalid arguments: " + args.error().Message()));
        return;
      }
      call->request.arguments = std::move(*args);
    }
    tool.handler(call->ctx, call->request, reply);
  } catch (const std::exception& e) {
    Log("tool " + Quote(tool.tool.name) + " threw: " + e.what());
    reply.Send(ToolResult::Error(ExceptionText(e)));
  } catch (...) {
    Log("tool " + Quote(tool.tool.name) + " threw");
    reply.Send(ToolResult::Error("tool " + tool.tool.name + " failed"));
  }
}

// Never waits on call->mu, which is held while an answer is written to a
// client that may be slow to read.
void CallQueue::Finish(const std::shared_ptr<CallState>& call, std::function<Result<ToolResult>()> build) {
  if (call->finishing.exchange(true)) return;
  {
    std::lock_guard lock(call->mu);
    call->build = std::move(build);
  }
  Push(Task{call, false});
}

void CallQueue::Send(const std::shared_ptr<CallState>& call, Result<ToolResult> result) {
  if (call->finishing.exchange(true)) return;
  Answer(*call, result ? *result : ToolResult::Error(result.error().Message()));
}

void CallQueue::Build(CallState& call) {
  bool cancelled;
  std::function<Result<ToolResult>()> build;
  {
    std::lock_guard lock(call.mu);
    cancelled = call.cancelled;
    build = std::move(call.build);
  }
  ToolResult result;
  if (!cancelled) {  // a cancelled call's answer is never sent: spare the work
    try {
      auto built = build();
      result = built ? std::move(*built) : ToolResult::Error(built.error().Message());
    } catch (const std::exception& e) {
      Log("tool " + Quote(call.request.name) + " threw: " + e.what());
      result = ToolResult::Error(ExceptionText(e));
    }
  }
  Answer(call, result);
}

void CallQueue::Answer(CallState& call, const ToolResult& result) {
  // The result's bytes go as soon as the line holds them; large images go
  // from where they lie.
  std::string own;
  const std::vector<std::string_view> line = ToolResultPartsRaw(call.raw_id, result, own);
  // The id is free again once answered: a client may reuse it at once.
  {
    std::lock_guard lock(mu_);
    auto it = calls_.find(call.key);
    if (it != calls_.end() && it->second.get() == &call) calls_.erase(it);
  }
  {
    std::lock_guard lock(call.mu);
    if (!call.cancelled) {
      call.answered = true;
      if (auto st = writer_->WriteLine(line); !st) {
        Log(st.error().Message());
        on_broken_();
      }
    }
  }
  Released();
}

void CallQueue::Released() {
  std::lock_guard lock(mu_);
  if (--unanswered_ == 0) cv_.notify_all();
}

void CallQueue::Stop() {
  std::vector<std::shared_ptr<CallState>> running;
  std::deque<Task> waiting;
  {
    std::lock_guard lock(mu_);
    if (stopping_ && workers_.empty() && unanswered_ == 0) return;
    stopping_ = true;
    for (auto& [key, call] : calls_) running.push_back(call);
    // Starts that wait are answered here; answers being built still go.
    std::erase_if(tasks_, [&](Task& task) {
      if (!task.start) return false;
      waiting.push_back(std::move(task));
      return true;
    });
  }
  for (auto& task : waiting) Send(task.call, ToolResult::Error(std::string(kNotStartedMessage)));
  // Their answers still go out, for a client that reads on after closing
  // its end of our input.
  for (auto& call : running) call->cancel();
  running.clear();
  std::unique_lock lock(mu_);
  cv_.notify_all();
  while (!workers_.empty() || unanswered_ != 0) {
    if (workers_.empty()) {
      // Deferred calls still end on their own threads.
      cv_.wait(lock, [&] { return unanswered_ == 0 || !workers_.empty(); });
      continue;
    }
    std::vector<std::thread> workers;
    workers.swap(workers_);
    lock.unlock();
    for (auto& worker : workers) worker.join();
    lock.lock();
  }
}

}  // namespace platform::mcp
