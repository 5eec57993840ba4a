#include "bridge/internal/sketchup/conn.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace oskel::sketchup {
namespace {

// Socket calls differ between Winsock and POSIX only in these few places.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
int LastError() { return WSAGetLastError(); }
bool WouldBlock(int err) { return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS; }
bool Interrupted(int) { return false; }
void CloseSocket(Socket s) { closesocket(s); }
void ShutdownSocket(Socket s) { shutdown(s, SD_BOTH); }
int PollOne(pollfd* p, int timeout_ms) { return WSAPoll(p, 1, timeout_ms); }
constexpr int kSendFlags = 0;
std::string ErrorText(int err) { return fmt::format("winsock error {}", err); }
bool StartSockets() {
  static const bool kStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return kStarted;
}
Socket OpenSocket() { return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }
bool SetNonBlocking(Socket s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
int LastError() { return errno; }
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS; }
bool Interrupted(int err) { return err == EINTR; }
void CloseSocket(Socket s) { ::close(s); }
void ShutdownSocket(Socket s) { ::shutdown(s, SHUT_RDWR); }
int PollOne(pollfd* p, int timeout_ms) { return ::poll(p, 1, timeout_ms); }
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer must not raise SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif
std::string ErrorText(int err) { return std::strerror(err); }
bool StartSockets() { return true; }
Socket OpenSocket() {
  Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s != kNoSocket) {
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  }
  return s;
}
bool SetNonBlocking(Socket s) {
  int flags = ::fcntl(s, F_GETFL, 0);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
#endif

// The room reserved once an answer line turns out longer than one read:
// most captures fit. It stays below the size that malloc always maps
// afresh (32 MiB with glibc), so from the second call on the room is reused
// memory rather than new pages to fault in, megabytes at a time.
constexpr std::size_t kLongLineStart = std::size_t{16} << 20;

// The sooner of the connection's deadline and the context's.
Conn::Clock::time_point WakeAt(Conn::Clock::time_point deadline, const platform::Context& ctx) {
  if (auto ctx_deadline = ctx.Deadline(); ctx_deadline && *ctx_deadline < deadline) return *ctx_deadline;
  return deadline;
}

int WaitMillis(Conn::Clock::time_point wake_at) {
  constexpr long long kLongest = 24LL * 3600 * 1000;  // far off deadlines wait in day-long steps
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake_at - Conn::Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, kLongest));
}

// Waits for the socket to become ready for events; false when the deadline
// passes or the context ends first. A cancellation shuts the socket down,
// which makes it ready at once; nothing wakes on a timer.
bool PollUntil(Socket s, short events, Conn::Clock::time_point deadline, const platform::Context& ctx) {
  for (;;) {
    auto wake_at = WakeAt(deadline, ctx);
    if (ctx.Done() || Conn::Clock::now() >= wake_at) return false;
    pollfd p{};
    p.fd = s;
    p.events = events;
    int n = PollOne(&p, WaitMillis(wake_at));
    if (ctx.Done()) return false;
    if (n > 0) return true;  // ready, or an error the next call reports
    if (n < 0 && !Interrupted(LastError())) return true;
  }
}

}  // namespace

struct Conn::Impl {
  Socket socket = kNoSocket;
  // Dropped with the connection, so a long-lived context keeps nothing of it.
  platform::Context::Registration on_cancel;
  ~Impl() {
    on_cancel.Remove();
    if (socket != kNoSocket) CloseSocket(socket);
  }
};

Conn::Conn(std::shared_ptr<Impl> impl, int port) : impl_(std::move(impl)), port_(port) {}
Conn::~Conn() = default;

platform::Result<std::unique_ptr<Conn>> Conn::DialLoopback(const platform::Context& ctx, int port,
                                                           Clock::duration timeout) {
  std::string op = fmt::format("dial tcp 127.0.0.1:{}", port);
  if (port <= 0 || port > 65535) return platform::Fail(op + ": invalid port");
  if (!StartSockets()) return platform::Fail(op + ": sockets unavailable");
  auto impl = std::make_shared<Impl>();
  impl->socket = OpenSocket();
  if (impl->socket == kNoSocket) return platform::Fail(op + ": " + ErrorText(LastError()));
  if (!SetNonBlocking(impl->socket)) return platform::Fail(op + ": " + ErrorText(LastError()));
  // The socket is closed only when the last owner lets go, so a late
  // cancellation never shuts down a descriptor that was reused meanwhile.
  impl->on_cancel = ctx.OnCancel([weak = std::weak_ptr<Impl>(impl)] {
    if (auto alive = weak.lock()) ShutdownSocket(alive->socket);
  });

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(impl->socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int err = LastError();
    if (ctx.Done()) return platform::Fail(op + ": " + ctx.Err().Message());
    if (!WouldBlock(err)) return platform::Fail(op + ": " + ErrorText(err));
    if (!PollUntil(impl->socket, POLLOUT, Clock::now() + timeout, ctx)) {
      if (ctx.Done()) return platform::Fail(op + ": " + ctx.Err().Message());
      return platform::Fail(op + ": i/o timeout");
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(impl->socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0) {
      return platform::Fail(op + ": " + ErrorText(LastError()));
    }
    if (so_error != 0) return platform::Fail(op + ": " + ErrorText(so_error));
  }
  if (ctx.Done()) return platform::Fail(op + ": " + ctx.Err().Message());
  return std::unique_ptr<Conn>(new Conn(std::move(impl), port));
}

platform::Error Conn::OpError(std::string_view op, std::string_view what) const {
  return platform::Error(fmt::format("{} tcp 127.0.0.1:{}: {}", op, port_, what));
}

platform::Status Conn::Wait(const platform::Context& ctx, bool for_write, std::string_view op) {
  if (!PollUntil(impl_->socket, for_write ? POLLOUT : POLLIN, deadline_, ctx)) {
    return platform::Fail(OpError(op, "i/o timeout"));
  }
  return {};
}

platform::Status Conn::WriteAll(const platform::Context& ctx, std::string_view data) {
  while (!data.empty()) {
    if (ctx.Done() || Clock::now() >= deadline_) return platform::Fail(OpError("write", "i/o timeout"));
    auto n =
        ::send(impl_->socket, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)), kSendFlags);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    int err = LastError();
    if (n < 0 && Interrupted(err)) continue;
    if (n < 0 && WouldBlock(err)) {
      RETURN_IF_ERROR(Wait(ctx, true, "write"));
      continue;
    }
    return platform::Fail(OpError("write", ErrorText(err)));
  }
  return {};
}

platform::Result<std::string> Conn::ReadLine(const platform::Context& ctx, std::size_t chunk, std::size_t max_line) {
  // The line feed may follow max_line bytes; nothing past that is ever read.
  const std::size_t limit = max_line + 1;
  std::string line;
  std::size_t scanned = 0;
  for (;;) {
    if (ctx.Done() || Clock::now() >= deadline_) return platform::Fail(OpError("read", "i/o timeout"));
    if (line.size() >= limit) {
      return platform::Fail(OpError("read", fmt::format("answer line longer than {} bytes", max_line)));
    }
    std::size_t old = line.size();
    if (old > 0 && line.capacity() - old < chunk) {
      // A line longer than one read is an image of megabytes: room for most
      // captures at once costs address space only, and saves copying the
      // line over and over as it grows.
      line.reserve(std::min(std::max(line.capacity() * 2, kLongLineStart), limit));
    }
    // Whatever room there is gets filled in one read.
    std::size_t want = std::min(std::max(chunk, line.capacity() - old), limit - old);
    long long got = 0;
    int err = 0;
    line.resize_and_overwrite(old + want, [&](char* p, std::size_t) {
      auto n = ::recv(impl_->socket, p + old, static_cast<int>(want), 0);
      got = n;
      if (n < 0) err = LastError();
      return old + static_cast<std::size_t>(n > 0 ? n : 0);
    });
    if (got == 0) return platform::Fail("EOF");
    if (got < 0) {
      if (Interrupted(err)) continue;
      if (WouldBlock(err)) {
        RETURN_IF_ERROR(Wait(ctx, false, "read"));
        continue;
      }
      return platform::Fail(OpError("read", ErrorText(err)));
    }
    auto at = std::string_view(line).find('\n', scanned);
    if (at != std::string_view::npos) {
      line.resize(at);  // anything after the line feed is not ours
      return line;
    }
    scanned = line.size();
  }
}

}  // namespace oskel::sketchup
