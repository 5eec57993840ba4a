/*
 * Starts an HTTPS test server on a loopback port: the constructor makes certificates, writes the
 * CA to a temporary file, binds, and runs the listener on its own thread, returning early at any
 * failed step so port_ stays 0 and Ok() is false. The destructor undoes the steps in reverse.
 */
#include "tests/tls_loopback/tls_loopback.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/tls_loopback/certificates.h"

namespace velmor::testing {
namespace {

std::string WriteTempFile(const std::string& text) {
  // mkstemp rewrites the trailing XXXXXX in place, which needs the writable buffer of path.
  std::string path = (std::filesystem::temp_directory_path() / "velmor-test-ca-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A short write removes the file and returns an empty path, which the constructor treats as
  // failure.
  if (!out.flush()) {
    std::filesystem::remove(path);
    return {};
  }
  return path;
}

}  // namespace

TLSLoopbackServer::TLSLoopbackServer(const std::function<void(httplib::Server&)>& setup) {
  const TestCertificates certs = MakeTestCertificates();
  if (!certs.server) return;
  ca_file_ = WriteTempFile(certs.CAPEM());
  if (ca_file_.empty()) return;
  // The server takes its own references to the certificate and key.
  server_ = std::make_unique<httplib::SSLServer>(certs.server.get(), certs.serverKey.get());
  if (!server_->is_valid()) return;
  setup(*server_);
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  port_ = port;
}

TLSLoopbackServer::~TLSLoopbackServer() {
  // stop() makes listen_after_bind return, so the join below does not wait forever.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  if (!ca_file_.empty()) {
    std::error_code ec;
    std::filesystem::remove(ca_file_, ec);
  }
}

std::string TLSLoopbackServer::URL(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace velmor::testing
