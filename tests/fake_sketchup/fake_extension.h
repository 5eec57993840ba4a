#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace oskel::testing {

// A fresh folder under the system's temporary folder.
std::string MakeTempDir();

// A loopback TCP port that was free a moment ago and has no listener.
int UnusedLoopbackPort();

// What the fake extension does with one request.
struct Reply {
  std::string bytes;   // written as they are (add the line feed yourself)
  bool stall = false;  // after the bytes, say nothing until the client hangs up
  std::chrono::milliseconds delay{0};

  // A response line {"id":<id>,"ok":true,"result":<result_json>}.
  static Reply Ok(long long id, const std::string& result_json);
  // A response line {"id":<id>,"ok":false,"error":<error_json>}.
  static Reply Refuse(long long id, const std::string& error_json);
  static Reply Raw(std::string bytes) { return Reply{std::move(bytes)}; }
  static Reply Stall() { return Reply{"", true}; }
};

struct Request {
  std::string line;       // as received, without the line feed
  nlohmann::json parsed;  // null when the line isn't JSON
  long long Id() const;
  std::string Method() const;
  std::string Token() const;
  std::string Params() const;  // the params value, re-encoded compactly
};

// A stand-in for the Oskel Model extension: listens on 127.0.0.1 at a port
// chosen by the system, writes the discovery file into a folder, reads one
// request line per connection and answers as its script says.
class FakeExtension {
 public:
  using Script = std::function<Reply(const Request&)>;

  // Writes <dir>/sketchup.json naming the port and token.
  explicit FakeExtension(std::string dir, std::string token = "tok-3f9a1c");
  ~FakeExtension();
  FakeExtension(const FakeExtension&) = delete;
  FakeExtension& operator=(const FakeExtension&) = delete;

  void SetScript(Script script);
  int Port() const { return port_; }
  const std::string& Token() const { return token_; }
  std::string DiscoveryPath() const;
  // Every request line received so far.
  std::vector<Request> Requests() const;
  int Connections() const { return connections_.load(); }

  // Writes a discovery file of your own (JSON text) at path.
  static void WriteFile(const std::string& path, const std::string& text);

 private:
  void AcceptLoop();
  void Serve(int fd);

  std::string dir_;
  std::string token_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  Script script_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace oskel::testing
