#include "tests/fake_sketchup/fake_extension.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace oskel::testing {
namespace {

bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 20);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client gave up; nothing more to say
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string MakeTempDir() {
  std::string pattern = "/tmp/oskel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

Reply Reply::Ok(long long id, const std::string& result_json) {
  return Reply{"{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":" + result_json + "}\n"};
}

Reply Reply::Refuse(long long id, const std::string& error_json) {
  return Reply{"{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":" + error_json + "}\n"};
}

long long Request::id() const { return parsed.is_object() ? parsed.value("id", -1LL) : -1; }
std::string Request::method() const { return parsed.is_object() ? parsed.value("method", "") : ""; }
std::string Request::token() const { return parsed.is_object() ? parsed.value("token", "") : ""; }
std::string Request::params() const {
  return parsed.is_object() && parsed.contains("params") ? parsed["params"].dump() : "";
}

FakeExtension::FakeExtension(std::string dir, std::string token) : dir_(std::move(dir)), token_(std::move(token)) {
  script_ = [](const Request& r) { return Reply::Ok(r.id(), "{}"); };
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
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
  WriteFile(discovery_path(), "{\"port\":" + std::to_string(port_) + ",\"token\":\"" + token_ +
                                  "\",\"pid\":4242,\"sketchup_version\":\"24.0.553\"}");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FakeExtension::~FakeExtension() {
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listener_);
}

std::string FakeExtension::discovery_path() const { return dir_ + "/sketchup.json"; }

void FakeExtension::SetScript(Script script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

std::vector<Request> FakeExtension::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeExtension::WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void FakeExtension::AcceptLoop() {
  while (WaitReadable(listener_, stopping_)) {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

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
    Request request{line, nlohmann::json::parse(line, nullptr, false)};
    if (request.parsed.is_discarded()) request.parsed = nullptr;
    Script script;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
      script = script_;
    }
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
  ::close(fd);
}

}  // namespace oskel::testing
