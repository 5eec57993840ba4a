#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/http/client.h"
#include "platform/json/time.h"

namespace oskel::update {

// Key id to public key text (unpadded base64url of a 32-byte Ed25519 key).
using KeyTable = std::map<std::string, std::string>;

// The release keys built into the program.
KeyTable BuiltinKeys();

// Extra "id=key,id=key" text and default feed URL fixed when the program was
// built.
std::string_view ExtraReleaseKeys();
std::string_view DefaultFeedURL();

inline constexpr std::int64_t kMaxPackageSize = 209'715'200;  // 200 MiB

// What the maker signed about one release.
struct Manifest {
  std::string Version;
  std::string URL;
  std::string SHA256;
  std::int64_t Size = 0;
  std::vector<std::string> Notes;
  std::string Released;
};

// The feed document: a manifest and its signature.
struct Envelope {
  std::string KID;
  std::string Manifest;
  std::string Sig;
};

// A verified check; also the content of the cache file.
struct CheckResult {
  platform::TimePoint CheckedAt;
  std::string Latest;
  std::vector<std::string> Notes;
  update::Manifest Manifest;

  bool Available(const std::string& current) const;
};

// Whether version text a is newer than b (numeric, dot by dot).
bool Newer(const std::string& a, const std::string& b);

struct Config {
  std::string URL;
  KeyTable Keys;
  std::string Current;
  std::string StateDir;
  // Client for all requests; none means a client of the checker's own.
  std::shared_ptr<const platform::http::Client> HTTP;
  // Source of the current time; none means the system clock.
  std::function<platform::TimePoint()> Now;
  // Limits of a feed check and of every request.
  std::chrono::milliseconds CheckTimeout = std::chrono::seconds(20);
  std::chrono::milliseconds RequestTimeout = std::chrono::seconds(600);
};

// What Download left on disk.
struct Downloaded {
  std::string Version;
  std::string Package;
  std::string Installer;
};

class Checker {
 public:
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Fetches, verifies and caches the feed's manifest.
  platform::Result<CheckResult> Check(const platform::Context& ctx) const;
  // The cached result, if there is a usable one.
  std::optional<CheckResult> Cached() const;
  // True when the cache is missing, more than 24 hours old or dated
  // more than a few minutes ahead of the clock.
  bool Stale() const;
  // A newer version known from the cache, or empty. Never waits for the
  // network: a stale cache starts one background check per checker.
  std::string Pending();

  // Downloads the manifest's package into folder, verifies it, unpacks it
  // into folder/goi and returns where the installer is.
  platform::Result<Downloaded> Download(const platform::Context& ctx, const std::string& folder,
                                        const std::string& installer, const Manifest& manifest) const;

  // Blocks until a background check started by Pending has ended.
  void WaitForBackgroundCheck();

 private:
  friend platform::Result<std::unique_ptr<Checker>> New(Config config);
  Checker(Config config, std::map<std::string, std::string> keys);

  std::string StatePath() const;
  platform::TimePoint Now() const;
  platform::Status Save(const CheckResult& result) const;
  platform::Status Fetch(const platform::Context& ctx, const std::string& path, const Manifest& manifest) const;

  Config config_;
  std::shared_ptr<const platform::http::Client> http_;
  std::map<std::string, std::string> keys_;  // key id to 32 raw bytes

  std::once_flag background_once_;
  std::mutex background_mu_;
  std::thread background_;
  platform::Context background_ctx_;
  platform::CancelFunc cancel_background_;
};

// Decodes every key (32 bytes of unpadded base64url) and makes a checker.
platform::Result<std::unique_ptr<Checker>> New(Config config);

}  // namespace oskel::update
