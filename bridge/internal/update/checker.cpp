

/*
 * Asks a signed release feed for a newer version and caches the verified answer on disk. New
 * decodes the configured release keys once. Check fetches the feed with a size cap, verifies it
 * and saves the result, which Cached and Stale read back. Pending answers from the cache and, when
 * the cache is missing or old, starts one background Check per Checker; the destructor cancels
 * that check and joins its thread.
 */
#include <fmt/format.h>

#include "bridge/internal/update/ed25519.h"
#include "bridge/internal/update/manifest.h"
#include "bridge/internal/update/update.h"
#include "platform/base/log.h"
#include "platform/base64/base64.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"

namespace oskel::update {

namespace base64 = platform::base64;

namespace {

constexpr auto kStaleAfter = std::chrono::hours(24);
// A cache written this far ahead of the clock is trusted as written just
// now; beyond it the clock or the file is wrong.
constexpr auto kClockSkew = std::chrono::minutes(5);

// Whether checked_at lies within [now - kStaleAfter, now + kClockSkew],
// compared without subtracting the two (times centuries apart overflow).
bool Fresh(platform::TimePoint checked_at, platform::TimePoint now) {
  using Ns = platform::TimePoint::duration;
  constexpr auto kMin = platform::TimePoint::min();
  constexpr auto kMax = platform::TimePoint::max();
  // The bounds are clamped at the time point's limits instead of overflowing. A cache exactly 24
  // hours old is still fresh, one a second older is not, and one up to 5 minutes ahead is fresh.
  auto oldest = now < kMin + Ns(kStaleAfter) ? kMin : now - Ns(kStaleAfter);
  auto newest = now > kMax - Ns(kClockSkew) ? kMax : now + Ns(kClockSkew);
  return checked_at >= oldest && checked_at <= newest;
}

}  // namespace

platform::Result<std::unique_ptr<Checker>> New(Config config) {
  std::map<std::string, std::string> keys;
  for (const auto& [id, text] : config.Keys) {
    // Each key must be strict unpadded URL-safe base64 of one Ed25519 public key. The first bad
    // key fails New and is named by its id.
    auto raw = base64::DecodeStrict(text, base64::kRawURL);
    if (!raw || raw->size() != kEd25519PublicKeySize) {
      return platform::Fail(fmt::format("khoá phát hành {} sai định dạng", id));
    }
    keys[id] = *raw;
  }
  return std::unique_ptr<Checker>(new Checker(std::move(config), std::move(keys)));
}

Checker::Checker(Config config, std::map<std::string, std::string> keys)
    : config_(std::move(config)),
      http_(config_.HTTP),
      keys_(std::move(keys)),
      background_ctx_(platform::Context::Background()) {
  if (!http_) http_ = std::make_shared<platform::http::Client>();
  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  background_ctx_ = ctx;
  cancel_background_ = cancel;
}

Checker::~Checker() {
  cancel_background_();
  WaitForBackgroundCheck();
}

std::string Checker::StatePath() const { return platform::fs::JoinPath({config_.StateDir, "update.json"}); }

platform::TimePoint Checker::Now() const { return config_.Now ? config_.Now() : std::chrono::system_clock::now(); }

platform::Result<CheckResult> Checker::Check(const platform::Context& parent) const {
  auto [ctx, cancel] = platform::Context::WithTimeout(parent, config_.CheckTimeout);
  platform::http::Request req;
  req.url = config_.URL;
  req.headers = {{"Cache-Control", "no-cache"}, {"User-Agent", "oskel-model/" + config_.Current}};
  req.timeout = config_.RequestTimeout;
  req.redirects = platform::http::Redirects::kFollow;

  long status = 0;
  std::string body;
  bool cut_off = false;
  platform::http::BodyHandler handler;
  // status stays 0 only when no response status arrived, which is how a connection failure is told
  // apart from an HTTP error below.
  handler.on_status = [&](long s, const platform::http::Headers&) {
    status = s;
    return s == 200;
  };
  handler.on_data = [&](std::string_view chunk) {
    // Keeps at most kMaxEnvelopeBytes and returns false once full. The truncated body still goes
    // on to ParseEnvelope.
    size_t room = kMaxEnvelopeBytes - body.size();
    body.append(chunk.substr(0, room));
    if (body.size() < kMaxEnvelopeBytes) return true;
    cut_off = true;  // nothing past the limit is ever read
    return false;
  };
  auto sent = http_->Stream(ctx, req, handler);
  cancel();
  if (status == 0) {
    // A URL that can't form a request keeps its own error unwrapped. Any other failure before a
    // status is wrapped as a connection failure and keeps its cause.
    if (platform::http::IsBadURL(sent.error())) return platform::Fail(sent.error());
    return platform::Fail(platform::Error::Wrap("không kết nối được máy chủ cập nhật", sent.error()));
  }
  if (status != 200) return platform::Fail(fmt::format("máy chủ cập nhật trả HTTP {}", status));
  // A body that broke off mid-way is as unreadable as a malformed one.
  if (!sent && !cut_off) return platform::Fail("tệp kê khai bản mới sai định dạng");

  ASSIGN_OR_RETURN(const Envelope envelope, ParseEnvelope(body));
  ASSIGN_OR_RETURN(Manifest manifest, VerifyEnvelope(envelope, keys_));

  CheckResult result;
  result.CheckedAt = Now();
  result.Latest = manifest.Version;
  result.Notes = manifest.Notes;
  result.Manifest = std::move(manifest);
  // The verified answer stands; only the next start has to ask again.
  if (auto saved = Save(result); !saved) {
    platform::Logger().Logf("update: cache not saved: {}", saved.error().Message());
  }
  return result;
}

platform::Status Checker::Save(const CheckResult& result) const {
  std::string text = EncodeResult(result);
  RETURN_IF_ERROR(platform::fs::MakeDirs(config_.StateDir, 0700));
  return platform::fs::WriteFileAtomic(StatePath(), text, 0600);
}

std::optional<CheckResult> Checker::Cached() const {
  auto text = platform::fs::ReadFile(StatePath());
  if (!text) return std::nullopt;
  auto result = DecodeResult(*text);
  // A file that doesn't decode, or that has no latest version, counts as no cache.
  if (!result || result->Latest.empty()) return std::nullopt;
  return result;
}

bool Checker::Stale() const {
  auto cached = Cached();
  return !cached || !Fresh(cached->CheckedAt, Now());
}

std::string Checker::Pending() {
  // call_once starts at most one background check per Checker, even when it fails and the cache
  // stays stale. The answer given now comes from the cache as it stands.
  if (Stale()) {
    std::call_once(background_once_, [this] {
      std::lock_guard lock(background_mu_);
      background_ = std::thread([this] { (void)Check(background_ctx_); });
    });
  }
  auto cached = Cached();
  // Reports only a cached version newer than the running one.
  if (cached && Newer(cached->Latest, config_.Current)) return cached->Latest;
  return "";
}

void Checker::WaitForBackgroundCheck() {
  std::lock_guard lock(background_mu_);
  if (background_.joinable()) background_.join();
}

}  // namespace oskel::update
