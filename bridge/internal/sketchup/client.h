#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/internal/sketchup/discovery.h"
#include "bridge/internal/sketchup/tool_error.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/json/raw_json.h"

namespace oskel::sketchup {

// A call's result read in place: its raw JSON and, when it is an object,
// its members, all views into the answer text that is kept with them.
struct RawResult {
  std::shared_ptr<const std::string> answer;
  std::string_view text;  // empty when the answer carried no result
  bool is_object = false;
  std::vector<platform::rawjson::Member> members;  // when is_object
};

// Sends one method call to the extension and returns its raw JSON result.
// A refusal of the input comes back as an error carrying a ToolError.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual platform::Result<std::string> Call(const platform::Context& ctx, std::string_view method,
                                             std::string_view params) = 0;

  // The same call with its result read in place, for results of megabytes.
  // By default the result of Call, scanned once more.
  virtual platform::Result<RawResult> CallInPlace(const platform::Context& ctx, std::string_view method,
                                                  std::string_view params);
};

// Texts of the link's errors; each is followed by the cause's message.
inline constexpr char kSendFailedText[] = "gửi lệnh tới SketchUp thất bại";
inline constexpr char kNoAnswerText[] = "SketchUp không trả lời (đang bận hoặc đã đóng)";
inline constexpr char kUnreadableText[] = "SketchUp trả về dữ liệu không đọc được";

// Longest answer line read from the extension, far above any real capture;
// a longer one is given up as no answer, without reading on.
inline constexpr std::size_t kMaxAnswerLineBytes = std::size_t{256} << 20;

// The link to the Oskel Model extension. Stateless between calls: each call
// reads the discovery file anew (so a SketchUp restart is picked up), opens
// one loopback connection, sends one request line and reads one response
// line. Safe for concurrent calls.
class Client : public Caller {
 public:
  using Duration = std::chrono::steady_clock::duration;

  explicit Client(std::string discovery_path) : DiscoveryPath(std::move(discovery_path)) {}

  std::string DiscoveryPath;
  Duration DialTimeout = std::chrono::seconds(2);
  // Limit of one exchange for methods without an entry in SlowCalls.
  Duration CallTimeout = std::chrono::seconds(120);
  std::map<std::string, Duration, std::less<>> SlowCalls;
  // Size of one read from the connection; a response line may be longer.
  std::size_t ReadBufferSize = 1 << 20;
  std::size_t MaxAnswerBytes = kMaxAnswerLineBytes;

  platform::Result<std::string> Call(const platform::Context& ctx, std::string_view method,
                                     std::string_view params) override;
  // Scans the answer once: the result's members come out of that scan.
  platform::Result<RawResult> CallInPlace(const platform::Context& ctx, std::string_view method,
                                          std::string_view params) override;

 private:
  Duration TimeoutFor(std::string_view method) const;

  std::atomic<std::int64_t> next_id_{0};
};

// A client with the production limits: connect within 2 s, answer within
// 120 s, 600 s for make_drawings.
std::unique_ptr<Client> NewClient(std::string discovery_path);

}  // namespace oskel::sketchup
