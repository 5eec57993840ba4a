/*
 * Checks whether a path names the same file as one of the configuration's secret files. Both paths
 * are resolved to a platform-specific identity and then compared. On Windows the identity is the
 * canonical path, and hard links are caught by a filesystem equivalence check. Elsewhere it is the
 * realpath plus the device and inode from stat. A path that can't be resolved never matches, so
 * RefuseSecretFile refuses only when the candidate and a secret both resolve to one file.
 */
#include "render/internal/engine/secret_files_internal.h"

#ifdef _WIN32
#include <filesystem>
#include <system_error>

#include "platform/base/utf16.h"
#else
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#endif
#include <optional>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace velmor::engine {
namespace {

#ifdef _WIN32
struct FileIdentity {
  std::filesystem::path canonical;
};

std::optional<FileIdentity> Identify(const std::string& path) {
  // An empty path, or one holding a NUL that would cut it short at the OS call, gets no identity
  // and so never matches a secret.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  auto real = std::filesystem::canonical(platform::PathFromUTF8(path), ec);
  if (ec) return std::nullopt;
  return FileIdentity{std::move(real)};
}

// Same file whatever the path's case, short names or hard links: equivalent
// compares the volume and file index.
bool Same(const FileIdentity& a, const FileIdentity& b) {
  std::error_code ec;
  return a.canonical == b.canonical || (std::filesystem::equivalent(a.canonical, b.canonical, ec) && !ec);
}
#else
struct FileIdentity {
  std::string canonical;
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<FileIdentity> Identify(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // realpath with a null buffer allocates its result; the unique_ptr returns it to free on every
  // return path.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  struct stat st {};
  // The device and inode are read from the resolved path, so a link and its target share them.
  if (::stat(real.get(), &st) != 0) return std::nullopt;
  return FileIdentity{real.get(), st.st_dev, st.st_ino};
}

// Same canonical path, or the same file reached through a hard link.
bool Same(const FileIdentity& a, const FileIdentity& b) {
  return a.canonical == b.canonical || (a.device == b.device && a.inode == b.inode);
}
#endif

}  // namespace

platform::Status RefuseSecretFile(const config::Config& cfg, const std::string& path) {
  auto candidate = Identify(path);
  // A candidate that doesn't resolve passes; reading it later reports the problem.
  if (!candidate) return {};
  const std::pair<const std::string*, const char*> secrets[] = {
      {&cfg.EnvFile, "the settings env file"},
      {&cfg.VertexCredentialsPath, "the Vertex credentials file"},
  };
  for (const auto& [secret, what] : secrets) {
    // A secret entry that is empty or doesn't resolve is skipped, so an unset config path never
    // matches.
    auto known = Identify(*secret);
    if (known && Same(*candidate, *known)) {
      return platform::Fail(fmt::format("system prompt file {} is {}, which holds secrets; use another file",
                                        platform::Quote(path), what));
    }
  }
  return {};
}

}  // namespace velmor::engine
