// The server's calls: progress, cancellation, the end of input, the running
// limit and deferred answers.

#include "platform/mcp/server.h"

#include "platform/mcp/calls.h"
#include "platform/mcp/dispatcher.h"
#include "platform/mcp/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::mcp {
namespace {

using namespace testing;

// Each token form (integer, string, fractional number) must come back in the notification text
// exactly as written. Both notifications are expected before the answer, in the order they were
// sent.
TEST(McpServerTest, ProgressGoesToTheTokenAsSent) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("slow"),
                           [](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             // HasProgressToken needs both a non-null token and a sender. Without
                             // them, SendProgress must fail and write nothing, so the next line
                             // read is the answer.
                             if (!r.HasProgressToken()) {
                               EXPECT_FALSE(r.SendProgress(1, "x").has_value());
                               return ToolResult::Text("quiet");
                             }
                             EXPECT_TRUE(r.SendProgress(5.25, "rendering… 5s").has_value());
                             // An empty message is left out of the notification, as the second
                             // expected line shows: it has no "message" key.
                             EXPECT_TRUE(r.SendProgress(10, "").has_value());
                             return ToolResult::Text("done");
                           })
                  .has_value());
  Session s(server);
  // The same request id each time: an answered id is free for reuse.
  for (const char* token : {R"(7)", R"("tok-1")", R"(1.5)"}) {
    s.Send(CallLine(1, "slow", "{}", std::string(R"({"progressToken":)") + token + "}"));
    EXPECT_EQ(s.ReadLine(),
              std::string(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)") + token +
                  R"(,"progress":5.25,"message":"rendering… 5s"}})");
    EXPECT_EQ(s.ReadLine(),
              std::string(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)") + token +
                  R"(,"progress":10}})");
    EXPECT_EQ(s.Next()["result"]["content"][0]["text"], "done");
  }
  // None of these counts as a progress token: no _meta, an empty one, a null token, or true (a
  // boolean is neither text nor number). Every call therefore takes the quiet branch.
  for (const char* meta : {"", "{}", R"({"progressToken":null})", R"({"progressToken":true})"}) {
    EXPECT_EQ(s.Request(CallLine(2, "slow", "{}", meta))["result"]["content"][0]["text"], "quiet") << meta;
  }
}

// The handler keeps a copy of its request. Once the answer has gone, the copy's progress sender
// must refuse, and serving must go on normally afterwards.
TEST(McpServerTest, ProgressAfterTheAnswerIsRefused) {
  Server server({"s", "", "1"}, "");
  std::promise<CallToolRequest> kept;
  ASSERT_TRUE(server
                  .AddTool(NamedTool("t"),
                           [&](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             // The promise stores a copy of the request, progress_sender included,
                             // which outlives the call.
                             kept.set_value(r);
                             return ToolResult::Text("done");
                           })
                  .has_value());
  Session s(server);
  EXPECT_EQ(s.Request(CallLine(1, "t", "{}", R"({"progressToken":1})"))["id"], 1);
  CallToolRequest late = kept.get_future().get();
  EXPECT_FALSE(late.SendProgress(1, "late").has_value());
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"p","method":"ping"})")["id"], "p");
}

// Blocks each call until the client cancels it, then reports.
struct Blocker {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int cancelled = 0;

  // Each call counts itself as started, then blocks in ctx.Wait until its context is cancelled,
  // then counts itself as cancelled. The notify after each count wakes WaitStarted and
  // WaitCancelled.
  ToolHandler Handler() {
    return [this](const Context& ctx, const CallToolRequest&) -> Result<ToolResult> {
      {
        std::lock_guard lock(mu);
        ++started;
      }
      cv.notify_all();
      ctx.Wait();
      {
        std::lock_guard lock(mu);
        ++cancelled;
      }
      cv.notify_all();
      return ToolResult::Text("finished after cancel");
    };
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
  }
  void WaitCancelled(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return cancelled >= n; });
  }
};

// Two blocked calls, one with a numeric id and one with a string id, are each cancelled by a
// notification naming that id. Neither may ever be answered, even after input closes and Run has
// returned.
TEST(McpServerTest, CancelledCallIsCancelledAndNeverAnswered) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), TextReply("quick")).has_value());
  Session s(server);
  s.Send(CallLine(1, "block", "{}"));
  s.Send(R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"block"}})");
  // Both handlers must be running before the quick call is sent, so its answer shows that requests
  // are served while workers are busy.
  blocker.WaitStarted(2);
  // Other requests are served while both calls run.
  EXPECT_EQ(s.Request(CallLine(2, "quick"))["result"]["content"][0]["text"], "quick");
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"user"}})");
  // Waiting for one cancellation before sending the second shows that each notification ends only
  // the call it names.
  blocker.WaitCancelled(1);
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"s"}})");
  blocker.WaitCancelled(2);
  // The ping is answered only after both cancel lines have been handled, because lines are handled
  // in order on the reading thread.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["id"], 3);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(s.ReadLine(), "");  // nothing for the cancelled calls, even later
}

// Closing input must cancel the running call's context. The handler then returns, and its answer
// is still sent after serving has ended.
TEST(McpServerTest, EndOfInputCancelsRunningCallsAndReturns) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  Session s(server);
  s.Send(CallLine(1, "block"));
  blocker.WaitStarted(1);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  // Join has returned, so Run has waited for the handler to finish and the count is final.
  EXPECT_EQ(blocker.cancelled, 1);
  // What the call made of its cancellation still reaches the client.
  Json reply = s.Next();
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(reply["result"]["content"][0]["text"], "finished after cancel");
  EXPECT_EQ(s.ReadLine(), "");
}

// Three calls followed at once by end of input must all be answered. They may come back in any
// order, so the ids are compared as a set.
TEST(McpServerTest, CallsPipedBeforeEndOfInputAreAnswered) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), TextReply("quick")).has_value());
  Session s(server);
  for (int id = 1; id <= 3; ++id) s.Send(CallLine(id, "quick"));
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  std::set<int> ids;
  for (int i = 0; i < 3; ++i) ids.insert(s.Next()["id"].get<int>());
  EXPECT_EQ(ids, (std::set<int>{1, 2, 3}));
}

TEST(McpServerTest, CancellingTheContextStopsAnIdleServer) {
  Server server({"s", "", "1"}, "");
  // Cancelling ctx must end Run even though the input stays open.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  Session s(server, ctx);
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["id"], 1);
  cancel();
  EXPECT_TRUE(s.Join().has_value());
  // Lines after the end are neither served nor read: no reader outlives Run.
  s.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  s.CloseInput();
  EXPECT_EQ(s.ReadLine(), "");
  // The ping written after the end is still in the pipe, byte for byte with its newline, so Run
  // read nothing after stopping.
  EXPECT_EQ(s.UnreadInput(), R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                             "\n");
}

// One id never gets two answers: the second request is dropped unanswered
// and never runs, whichever way the id is spelt.
TEST(McpServerTest, DuplicateIdOfACallInFlightIsDroppedUnanswered) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  Session s(server);
  s.Send(CallLine(1, "block"));
  s.Send(R"({"jsonrpc":"2.0","id":"x","method":"tools/call","params":{"name":"block"}})");
  blocker.WaitStarted(2);
  s.Send(CallLine(1, "block"));
  s.Send(R"({"jsonrpc":"2.0","id":"\u0078","method":"tools/call","params":{"name":"block"}})");
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["id"], 2);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  // Only the first two calls ran; neither repeat reached the handler.
  EXPECT_EQ(blocker.started, 2);
  std::multiset<std::string> ids;
  // The ids are kept in their written form, so the multiset shows exactly one answer for 1 and one
  // for "x".
  for (std::string line; !(line = s.ReadLine()).empty();) ids.insert(WriteJSON(Parse(line)["id"]));
  EXPECT_EQ(ids, (std::multiset<std::string>{"1", R"("x")"}));
}

// Ten calls meet under one mutex. Ten is below kMaxRunningCalls (16), so all of them can run at
// once. A call that waits 60 seconds without the others arriving answers with an error instead.
TEST(McpServerTest, CallsOverlap) {
  constexpr int kCalls = 10;
  Server server({"s", "", "1"}, "");
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  // Each call waits for all the others: only overlapping calls can finish.
  ASSERT_TRUE(server
                  .AddTool(NamedTool("meet"),
                           [&](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             std::unique_lock lock(mu);
                             ++arrived;
                             cv.notify_all();
                             if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == kCalls; })) {
                               return Fail("calls did not overlap");
                             }
                             return ToolResult::Text(r.arguments["n"].dump());
                           })
                  .has_value());
  Session s(server);
  for (int i = 0; i < kCalls; ++i) s.Send(CallLine(i, "meet", R"({"n":)" + std::to_string(i) + "}"));
  std::set<int> ids;
  for (int i = 0; i < kCalls; ++i) {
    Json reply = s.Next();
    EXPECT_EQ(reply["result"]["isError"], false) << reply.dump();
    // Each call's text is the n it was sent with, and n equals its id, so text and id must match.
    EXPECT_EQ(reply["result"]["content"][0]["text"], reply["id"].dump());
    ids.insert(reply["id"].get<int>());
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCalls));
}

// Holds every call until Open, or until that call's own context is cancelled. It records the start
// order, the running count and its peak.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> started;  // the argument n of each call, in start order
  int running = 0;
  int peak = 0;
  int cancelled = 0;
  bool open = false;

  ToolHandler Handler() {
    return [this](const Context& ctx, const CallToolRequest& r) -> Result<ToolResult> {
      // The callback takes mu before notifying. The notify therefore cannot fall between a
      // waiter's check of ctx.Done() and its wait, so the wakeup is not lost.
      ctx.OnCancel([this] {
        std::lock_guard lock(mu);
        cv.notify_all();
      });
      std::unique_lock lock(mu);
      started.push_back(r.arguments["n"].get<int>());
      peak = std::max(peak, ++running);
      cv.notify_all();
      cv.wait(lock, [&] { return open || ctx.Done(); });
      --running;
      // A call released by its cancellation, not by Open, counts as cancelled.
      if (!open) ++cancelled;
      cv.notify_all();
      return ToolResult::Text(std::to_string(r.arguments["n"].get<int>()));
    };
  }
  void WaitStarted(size_t n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started.size() >= n; });
  }
  void WaitCancelled(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return cancelled >= n; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

std::string CancelLine(int id) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) + "}}";
}

TEST(McpServerTest, CallsBeyondTheLimitWaitInOrderWhileOtherRequestsAreAnswered) {
  Server server({"s", "", "1"}, "");
  Gate gate;
  ASSERT_TRUE(server.AddTool(NamedTool("gate"), gate.Handler()).has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), TextReply("quick")).has_value());
  Session s(server);
  // This is six more calls than workers: calls 1 to 16 run and 17 to 22 wait.
  constexpr int kCalls = kMaxRunningCalls + 6;
  for (int n = 1; n <= kCalls; ++n) s.Send(CallLine(n, "gate", R"({"n":)" + std::to_string(n) + "}"));
  gate.WaitStarted(kMaxRunningCalls);

  // With every worker busy, the rest is still answered at once.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"p","method":"ping"})")["id"], "p");
  EXPECT_EQ(
      s.Request(R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{}})")["result"]["serverInfo"]["name"],
      "s");
  // Both registered tools are listed.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})")["result"]["tools"].size(), 2u);

  // A waiting call the client cancels never runs, and its id is free again.
  s.Send(CancelLine(kCalls));
  // The cancelled waiting call frees its id, so a new call with that id must be accepted. The ping
  // after it is answered only once both lines have been handled.
  s.Send(CallLine(kCalls, "quick"));
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"p2","method":"ping"})")["id"], "p2");
  // A running one that is cancelled frees its worker for the oldest waiting.
  s.Send(CancelLine(1));
  // Cancelling call 1 makes it return, and its worker must go to call 17, the oldest call waiting.
  gate.WaitCancelled(1);
  gate.WaitStarted(kMaxRunningCalls + 1);
  {
    std::lock_guard lock(gate.mu);
    // The first 16 starts may come in any order across workers, so they are compared as a set
    // whose largest member is 16. The seventeenth start must be call 17.
    std::set<int> first(gate.started.begin(), gate.started.begin() + kMaxRunningCalls);
    EXPECT_EQ(first.size(), static_cast<size_t>(kMaxRunningCalls));
    EXPECT_EQ(*first.rbegin(), kMaxRunningCalls);
    EXPECT_EQ(gate.started[kMaxRunningCalls], kMaxRunningCalls + 1);
  }
  gate.Open();

  std::set<int> answered;
  // Ids 2 to 22 are answered: 2 to 21 with their own n, and 22 with the quick tool's text. Call 1
  // was cancelled by the client and gets no answer.
  for (int i = 2; i <= kCalls; ++i) {
    Json reply = s.Next();
    int id = reply["id"].get<int>();
    answered.insert(id);
    EXPECT_EQ(reply["result"]["content"][0]["text"], id == kCalls ? "quick" : std::to_string(id));
  }
  EXPECT_EQ(answered.size(), static_cast<size_t>(kCalls - 1));
  EXPECT_FALSE(answered.contains(1));
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(s.ReadLine(), "");
  // No more than 16 calls ran at once. 21 handlers started: 1 to 16, then 17 to 21 as workers were
  // freed. The gate call 22 never ran.
  EXPECT_EQ(gate.peak, kMaxRunningCalls);
  EXPECT_EQ(gate.started.size(), static_cast<size_t>(kCalls - 1));
}

// After the client has gone nothing new starts (a tool may cost money or
// change a model): calls still waiting for a worker are answered as
// cancelled without running.
TEST(McpServerTest, EndOfInputStartsNoWaitingCall) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  Session s(server);
  // 56 calls are sent, so 40 of them are still waiting when input ends.
  constexpr int kCalls = kMaxRunningCalls + 40;
  for (int id = 1; id <= kCalls; ++id) s.Send(CallLine(id, "block"));
  blocker.WaitStarted(kMaxRunningCalls);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  // Only the 16 running handlers ever started, and each one saw its context cancelled.
  EXPECT_EQ(blocker.started, kMaxRunningCalls);
  EXPECT_EQ(blocker.cancelled, kMaxRunningCalls);
  std::set<int> ids;
  int not_started = 0;
  for (int i = 0; i < kCalls; ++i) {
    Json reply = s.Next();
    ids.insert(reply["id"].get<int>());
    // The 40 calls that never started are answered as errors with kNotStartedMessage. The 16 that
    // ran answer with their own text.
    if (reply["result"]["content"][0]["text"] == kNotStartedMessage) {
      EXPECT_EQ(reply["result"]["isError"], true);
      ++not_started;
    }
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(not_started, kCalls - kMaxRunningCalls);
  EXPECT_EQ(s.ReadLine(), "");
}

TEST(McpServerTest, VanishedClientEndsRunWithAnError) {
  Server server({"s", "", "1"}, "");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // The output pipe's reading end is closed before Run, so the first write fails. With SIGPIPE
  // ignored, Run returns an error instead of the process dying, even though input is still open.
  close(out[0]);
  std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                     "\n";
  ASSERT_EQ(write(in[1], ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
  Status st = server.Run(Context::Background(), in[0], out[1]);  // input stays open
  EXPECT_FALSE(st.has_value());
  close(in[1]);  // ends the reader thread; in[0] stays open for it
  close(out[1]);
}

// Deferred calls park their replies here until the test answers them.
struct Parked {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, platform::mcp::Reply>> replies;  // argument text, reply

  DeferredToolHandler Handler() {
    return [this](const Context&, const CallToolRequest& request, const platform::mcp::Reply& reply) {
      std::lock_guard lock(mu);
      // Keeping a copy of the Reply keeps the call unanswered. The handler returns at once, which
      // frees its worker.
      replies.emplace_back(request.raw_arguments, reply);
      cv.notify_all();
    };
  }
  void WaitParked(std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return replies.size() >= n; });
  }
  std::vector<std::pair<std::string, platform::mcp::Reply>> Take() {
    std::lock_guard lock(mu);
    // The parked replies are handed over and the vector is left empty.
    return std::exchange(replies, {});
  }
};

// A thousand calls waiting on something slow hold no worker: a cheap call
// is answered while every one of them is still pending.
TEST(McpServerTest, DeferredCallsHoldNoWorker) {
  // 1000 is far above kMaxRunningCalls, so the quick call can be answered only if the parked calls
  // hold no worker.
  constexpr int kWaiting = 1000;
  Server server({"s", "", "1"}, "");
  Parked parked;
  ASSERT_TRUE(
      server.AddCheckedDeferredTool(NamedTool("wait", ObjectSchema(R"({"n":{"type":"integer"}})")), parked.Handler())
          .has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), TextReply("quick")).has_value());
  Session s(server);
  for (int n = 1; n <= kWaiting; ++n) s.Send(CallLine(n, "wait", R"({"n":)" + std::to_string(n) + "}"));
  parked.WaitParked(kWaiting);
  EXPECT_EQ(s.Request(CallLine(kWaiting + 1, "quick"))["result"]["content"][0]["text"], "quick");

  auto replies = parked.Take();
  for (auto& [arguments, reply] : replies) {
    // Every id must get its argument text and never "second answer". The Send right after Finish
    // must lose even though the build may not have run yet.
    reply.Finish([text = arguments]() -> Result<ToolResult> { return ToolResult::Text(text); });
    reply.Send(ToolResult::Text("second answer"));  // only the first counts
  }
  std::set<int> ids;
  for (int i = 0; i < kWaiting; ++i) {
    Json reply = s.Next();
    const int id = reply["id"].get<int>();
    ids.insert(id);
    EXPECT_EQ(reply["result"]["content"][0]["text"], R"({"n":)" + std::to_string(id) + "}");
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kWaiting));
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(s.ReadLine(), "");
}

TEST(McpServerTest, DeferredCallsEndWithTheirContext) {
  Server server({"s", "", "1"}, "");
  Blocker started;  // counts handlers that have registered their wait
  std::atomic<int> built = 0;
  std::atomic<int> cancelled = 0;
  // Answers when its context ends, as a wait on a job does.
  ASSERT_TRUE(
      server
          .AddCheckedDeferredTool(NamedTool("wait"),
                                  [&](const Context& ctx, const CallToolRequest&, const platform::mcp::Reply& reply) {
                                    // The callback keeps a copy of reply, so the call stays open
                                    // until its context ends.
                                    ctx.OnCancel([&, reply] {
                                      ++cancelled;
                                      // After a client cancel, Finish must not run its build. That
                                      // is why built ends at 1 while cancelled reaches 2.
                                      reply.Finish([&]() -> Result<ToolResult> {
                                        ++built;
                                        return ToolResult::Text("ended by cancel");
                                      });
                                    });
                                    {
                                      // The Blocker's counter and condition variable are reused,
                                      // so started.WaitStarted can wait for handlers that have
                                      // registered their OnCancel.
                                      std::lock_guard lock(started.mu);
                                      ++started.started;
                                    }
                                    started.cv.notify_all();
                                  })
          .has_value());
  ASSERT_TRUE(server
                  .AddCheckedDeferredTool(NamedTool("forget"),
                                          [](const Context&, const CallToolRequest&, const platform::mcp::Reply&) {})
                  .has_value());
  Session s(server);
  // A handler that keeps no reply still gets its call answered.
  Json forgotten = s.Request(CallLine(1, "forget"));
  // Dropping the last Reply copy without an answer makes the server answer with this error text.
  EXPECT_EQ(forgotten["result"]["content"][0]["text"], "tool forget gave no answer");
  EXPECT_EQ(forgotten["result"]["isError"], true);

  // The client cancels: the call ends, nothing is built or sent for it.
  s.Send(CallLine(2, "wait"));
  started.WaitStarted(1);
  s.Send(CancelLine(2));
  // The ping is answered after the cancel line has been handled, before the second wait call is
  // sent.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["id"], 3);
  // The server stops: the call ends and its answer still goes out.
  s.Send(CallLine(4, "wait"));
  started.WaitStarted(2);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  Json last = s.Next();
  EXPECT_EQ(last["id"], 4);
  EXPECT_EQ(last["result"]["content"][0]["text"], "ended by cancel");
  EXPECT_EQ(s.ReadLine(), "");
  // Both calls saw their contexts end: call 2 through the client's cancel, call 4 through the end
  // of serving. Only call 4's answer was built.
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace platform::mcp
