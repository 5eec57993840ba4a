/*
 * Runs a cpp-httplib server on a loopback port in a background thread and answers every GET by
 * looking up the request path in a table of routes that the Serve* methods fill. Each route keeps
 * a hit count and the headers of its latest request, which Hits and LastHeaders read back. One
 * mutex guards the routes and the release flag, shared by the test thread and the server's handler
 * threads. A stalled route blocks its handler until Release, and the destructor calls Release
 * before stopping the server so the accept thread can be joined.
 */
#include "tests/fake_feed/fake_feed.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace oskel::fakefeed {

namespace {

enum class Kind { kFixed, kChunked, kCutShort, kEndless, kStalled, kRedirect };

struct Route {
  Kind kind = Kind::kFixed;
  int status = 200;
  std::string body;
  std::size_t declared = 0;
  int hits = 0;
  std::map<std::string, std::string> headers;
};

}  // namespace

struct FakeFeed::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;
  std::map<std::string, Route> routes;

  void Handle(const httplib::Request& req, httplib::Response& res) {
    // Counters are updated under the lock and the answer is built from a copy, so streaming and
    // stalling run without holding mu, and a route replaced meanwhile does not change an answer
    // already chosen.
    Route route;
    {
      std::lock_guard lock(mu);
      auto it = routes.find(req.path);
      if (it == routes.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      it->second.hits++;
      // Only the latest request's headers are kept; clearing first drops names an earlier request
      // sent but this one did not.
      it->second.headers.clear();
      for (const auto& [name, value] : req.headers) it->second.headers[name] = value;
      route = it->second;
    }
    res.status = route.status;
    switch (route.kind) {
      case Kind::kFixed:
        res.set_content(route.body, "application/octet-stream");
        break;
      case Kind::kChunked:
        res.set_chunked_content_provider("application/octet-stream",
                                         [body = route.body](size_t, httplib::DataSink& sink) {
                                           sink.write(body.data(), body.size());
                                           sink.done();
                                           return true;
                                         });
        break;
      case Kind::kCutShort:
        // Example: a 40-byte body with declared 100. The first call (offset 0) writes all 40 bytes
        // and returns true; the next call has offset 40, writes nothing and returns false, ending
        // the response 60 bytes short.
        res.set_content_provider(route.declared, "application/octet-stream",
                                 [body = route.body](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset < body.size()) sink.write(body.data() + offset, body.size() - offset);
                                   return offset < body.size();  // false drops the connection
                                 });
        break;
      case Kind::kEndless:
        // Returns write's result, so the stream goes on until a write fails, such as after the
        // client disconnects.
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
          std::string block(16 * 1024, 'x');
          return sink.write(block.data(), block.size());
        });
        break;
      case Kind::kStalled: {
        // The wait releases mu, so Release, Serve and Hits keep working meanwhile; once released
        // is set it is never cleared, so later stalled requests answer at once.
        std::unique_lock lock(mu);
        // Bounded so a forgotten Release can't hang the process at exit.
        released_cv.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
        res.set_content(route.body, "application/json");
        break;
      }
      case Kind::kRedirect:
        res.set_header("Location", route.body);
        break;
    }
  }
};

FakeFeed::FakeFeed() : state_(std::make_shared<State>()) {
  State* s = state_.get();
  s->server.Get(".*", [s](const httplib::Request& req, httplib::Response& res) { s->Handle(req, res); });
  // Binding also listens, so requests made before the loop starts queue up.
  s->port = s->server.bind_to_any_port("127.0.0.1");
  s->thread = std::thread([s] { s->server.listen_after_bind(); });
  // stop() only reaches a server whose accept loop has started.
  while (!s->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Release must come first, or a handler waiting on a stalled route would hold up stop and join
// until its bounded wait ends.
FakeFeed::~FakeFeed() {
  Release();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string FakeFeed::URL(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

// Assigning a fresh Route, as every Serve* does, resets that path's hits and stored headers.
void FakeFeed::Serve(const std::string& path, int status, std::string body) {
  std::lock_guard lock(state_->mu);
  state_->routes[path] = Route{Kind::kFixed, status, std::move(body)};
}

void FakeFeed::ServeChunked(const std::string& path, std::string body) {
  std::lock_guard lock(state_->mu);
  state_->routes[path] = Route{Kind::kChunked, 200, std::move(body)};
}

void FakeFeed::ServeCutShort(const std::string& path, std::string body, std::size_t declared) {
  std::lock_guard lock(state_->mu);
  state_->routes[path] = Route{Kind::kCutShort, 200, std::move(body), declared};
}

void FakeFeed::ServeEndless(const std::string& path) {
  std::lock_guard lock(state_->mu);
  state_->routes[path] = Route{Kind::kEndless, 200, ""};
}

void FakeFeed::ServeStalled(const std::string& path, std::string body) {
  std::lock_guard lock(state_->mu);
  state_->routes[path] = Route{Kind::kStalled, 200, std::move(body)};
}

// The flag is set under mu so a waiter cannot miss it between testing the predicate and sleeping.
void FakeFeed::Release() {
  {
    std::lock_guard lock(state_->mu);
    state_->released = true;
  }
  state_->released_cv.notify_all();
}

void FakeFeed::ServeRedirect(const std::string& path, int status, std::string location) {
  std::lock_guard lock(state_->mu);
  state_->routes[path] = Route{Kind::kRedirect, status, std::move(location)};
}

int FakeFeed::Hits(const std::string& path) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->routes.find(path);
  return it == state_->routes.end() ? 0 : it->second.hits;
}

std::map<std::string, std::string> FakeFeed::LastHeaders(const std::string& path) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->routes.find(path);
  return it == state_->routes.end() ? std::map<std::string, std::string>{} : it->second.headers;
}

}  // namespace oskel::fakefeed
