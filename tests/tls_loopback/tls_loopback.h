#pragma once

// An HTTPS server on 127.0.0.1, at a port chosen at run time, whose
// certificate comes from a throwaway CA that only CAFile() holds: a client
// must be told to trust that file to talk to it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

namespace velmor::testing {

class TLSLoopbackServer {
 public:
  // setup adds the handlers before the server starts listening.
  explicit TLSLoopbackServer(const std::function<void(httplib::Server&)>& setup);
  ~TLSLoopbackServer();
  TLSLoopbackServer(const TLSLoopbackServer&) = delete;
  TLSLoopbackServer& operator=(const TLSLoopbackServer&) = delete;

  // False when the certificates, the CA file or the listener could not be made.
  bool Ok() const { return port_ > 0; }
  // "https://127.0.0.1:<port>" + path.
  std::string URL(std::string_view path) const;
  // A PEM file holding the CA certificate; removed with the server.
  const std::string& CAFile() const { return ca_file_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::string ca_file_;
};

}  // namespace velmor::testing
