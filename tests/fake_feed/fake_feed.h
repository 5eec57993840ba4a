#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oskel::fakefeed {

// A loopback HTTP server standing in for the maker's feed and package host.
// Listens on 127.0.0.1 at a port chosen by the system.
class FakeFeed {
 public:
  FakeFeed();
  ~FakeFeed();
  FakeFeed(const FakeFeed&) = delete;
  FakeFeed& operator=(const FakeFeed&) = delete;

  std::string URL(std::string_view path) const;

  // A fixed answer with a Content-Length.
  void Serve(const std::string& path, int status, std::string body);
  // The body without a declared length, ended cleanly after it.
  void ServeChunked(const std::string& path, std::string body);
  // Declares `declared` bytes, sends `body` (shorter) and drops the connection.
  void ServeCutShort(const std::string& path, std::string body, std::size_t declared);
  // Sends bytes until the client goes away.
  void ServeEndless(const std::string& path);
  // Answers with body only after Release() (or the server's end).
  void ServeStalled(const std::string& path, std::string body = "{}");
  void Release();
  // Answers with status (a 3xx) and a Location header.
  void ServeRedirect(const std::string& path, int status, std::string location);

  int Hits(const std::string& path) const;
  // Headers of the last request for path, names as sent.
  std::map<std::string, std::string> LastHeaders(const std::string& path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace oskel::fakefeed
