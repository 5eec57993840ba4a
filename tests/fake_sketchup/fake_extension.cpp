/*
 * Plays the listening side of a local, line-based JSON protocol: it binds a loopback TCP port,
 * writes a discovery file naming that port and the token into the given folder, and answers
 * connections through a replaceable script. An acceptor thread gives each accepted socket its own
 * worker thread; a worker reads one newline-terminated request, records it, asks the script for a
 * Reply and writes it back, optionally after a delay or followed by a silent hold. Every wait
 * polls in short slices against stopping_, so the destructor can set it and then join the acceptor
 * and the workers.
 */
#include "tests/fake_sketchup/fake_extension.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/base/utf16.h"
#include "platform/json/json.h"

namespace oskel::testing {
namespace {

// The few places where Winsock differs; sockets are kept as int (Windows
// socket handles fit in 32 bits).
#ifdef _WIN32
int PollOne(pollfd* p, int timeout_ms) { return ::WSAPoll(p, 1, timeout_ms); }
void CloseSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
constexpr int kSendFlags = 0;
using socklen_t = int;
// Winsock must be started before any socket call; the static lambda runs WSAStartup once and every
// later call reuses its result.
int OpenListener() {
  static const bool kStarted = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!kStarted) return -1;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
#else
int PollOne(pollfd* p, int timeout_ms) { return ::poll(p, 1, timeout_ms); }
void CloseSocket(int fd) { ::close(fd); }
// MSG_NOSIGNAL makes a send to a closed peer fail with a return value instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
int OpenListener() { return ::socket(AF_INET, SOCK_STREAM, 0); }
#endif

// Polls in 20 ms slices so a set stopping flag is seen within about that time; EINTR retries,
// while other poll errors and stopping both return false.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{};
    p.fd = static_cast<decltype(p.fd)>(fd);
    p.events = POLLIN;
    int n = PollOne(&p, 20);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// send may accept fewer bytes than offered, so the loop advances by the count actually sent.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::send(fd, bytes.data() + done, static_cast<int>(bytes.size() - done), kSendFlags);
    if (n <= 0) return;  // the client gave up; nothing more to say
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string MakeTempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, made only if it was not there.
  std::random_device random;
  // create_directory returns false for a name that already exists, so a collision just tries
  // another random name, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = std::filesystem::temp_directory_path() / ("oskel-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(dir)) return platform::PathToUTF8(dir);
  }
  throw std::runtime_error("no temporary folder");
#else
  std::string pattern = "/tmp/oskel-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern is the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
#endif
}

// Example: Ok(7, "{}") gives {"id":7,"ok":true,"result":{}} plus a newline that ends the reply
// line. The JSON argument is inserted verbatim, unchecked.
Reply Reply::Ok(long long id, const std::string& result_json) {
  return Reply{"{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":" + result_json + "}\n"};
}

Reply Reply::Refuse(long long id, const std::string& error_json) {
  return Reply{"{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":" + error_json + "}\n"};
}

// Each accessor yields -1 or an empty string when the line was not a JSON object, including bad
// JSON, which Serve stores as null. Params is re-serialised with dump, so its spacing may differ
// from the bytes sent.
long long Request::Id() const { return parsed.is_object() ? parsed.value("id", -1LL) : -1; }
std::string Request::Method() const { return parsed.is_object() ? parsed.value("method", "") : ""; }
std::string Request::Token() const { return parsed.is_object() ? parsed.value("token", "") : ""; }
std::string Request::Params() const {
  return parsed.is_object() && parsed.contains("params") ? parsed["params"].dump() : "";
}

// Binding with port 0 lets the system pick a free port; the socket is closed before returning, so
// the port is only known to be free at that moment.
int UnusedLoopbackPort() {
  int s = OpenListener();
  if (s < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  CloseSocket(s);
  return ntohs(addr.sin_port);
}

// The default script answers each request with ok and an empty object. The discovery file is
// written once the port is known and before the acceptor starts, so a client that reads it finds a
// socket already listening.
FakeExtension::FakeExtension(std::string dir, std::string token) : dir_(std::move(dir)), token_(std::move(token)) {
  script_ = [](const Request& r) { return Reply::Ok(r.Id(), "{}"); };
  listener_ = OpenListener();
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  if (::listen(listener_, 64) != 0) throw std::runtime_error("listen");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  WriteFile(DiscoveryPath(), "{\"port\":" + std::to_string(port_) + ",\"token\":\"" + token_ +
                                 "\",\"pid\":4242,\"sketchup_version\":\"24.0.553\"}");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Joining the acceptor before taking workers_ ensures no worker is added after the swap; each
// worker leaves its poll loop once stopping_ is set.
FakeExtension::~FakeExtension() {
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  CloseSocket(listener_);
}

std::string FakeExtension::DiscoveryPath() const {
  return platform::PathToUTF8(platform::PathFromUTF8(dir_) / "sketchup.json");
}

void FakeExtension::SetScript(Script script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

std::vector<Request> FakeExtension::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeExtension::WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(platform::PathFromUTF8(path), std::ios::binary | std::ios::trunc);
  out << text;
}

// A failed accept is skipped and polling continues; connections_ counts only accepted sockets.
void FakeExtension::AcceptLoop() {
  while (WaitReadable(listener_, stopping_)) {
    auto accepted = ::accept(listener_, nullptr, nullptr);
    int fd = static_cast<int>(accepted);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Reads until the first newline and drops anything after it; a connection that closes or is
// stopped before a newline is neither recorded nor answered.
void FakeExtension::Serve(int fd) {
  std::string line;
  char buf[65536];
  bool complete = false;
  while (!complete && WaitReadable(fd, stopping_)) {
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
    if (auto at = line.find('\n'); at != std::string::npos) {
      line.resize(at);
      complete = true;
    }
  }
  if (complete) {
    // Parsing with exceptions off yields a discarded value on bad JSON; replacing it with null
    // keeps the accessors on their not-an-object path while the raw line stays recorded.
    Request request{line, nlohmann::json::parse(line, nullptr, false)};
    if (request.parsed.is_discarded()) request.parsed = nullptr;
    Script script;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
      script = script_;
    }
    // The script was copied under the lock and runs outside it, so it may call SetScript or
    // Requests. The delay comes before any bytes, and the stall hold after them.
    Reply reply = script(request);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    WriteAll(fd, reply.bytes);
    if (reply.stall) {
      // Silent until the client hangs up (recv sees the close) or we stop.
      while (WaitReadable(fd, stopping_)) {
        if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
      }
    }
  }
  CloseSocket(fd);
}

}  // namespace oskel::testing
