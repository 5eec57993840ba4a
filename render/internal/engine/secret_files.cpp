#include "render/internal/engine/secret_files_internal.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace velmor::engine {
namespace {

struct FileIdentity {
  std::string canonical;
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<FileIdentity> Identify(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  struct stat st {};
  if (::stat(real.get(), &st) != 0) return std::nullopt;
  return FileIdentity{real.get(), st.st_dev, st.st_ino};
}

// Same canonical path, or the same file reached through a hard link.
bool Same(const FileIdentity& a, const FileIdentity& b) {
  return a.canonical == b.canonical || (a.device == b.device && a.inode == b.inode);
}

}  // namespace

platform::Status RefuseSecretFile(const config::Config& cfg, const std::string& path) {
  auto candidate = Identify(path);
  if (!candidate) return {};
  const std::pair<const std::string*, const char*> secrets[] = {
      {&cfg.EnvFile, "the settings env file"},
      {&cfg.VertexCredentialsPath, "the Vertex credentials file"},
  };
  for (const auto& [secret, what] : secrets) {
    auto known = Identify(*secret);
    if (known && Same(*candidate, *known)) {
      return platform::Fail(fmt::format("system prompt file {} is {}, which holds secrets; use another file",
                                        platform::Quote(path), what));
    }
  }
  return {};
}

}  // namespace velmor::engine
