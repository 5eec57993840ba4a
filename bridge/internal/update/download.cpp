/*
 * Downloads an update package into a folder, checks its size and SHA-256 against the manifest, and
 * unpacks it to find the installer. Download makes the folder, names the package from SafeName of
 * the version, calls Fetch, then extracts into a "goi" subfolder. Fetch streams the HTTP body
 * through two callbacks that share its locals: on_status opens the file only on HTTP 200, and
 * on_data writes each chunk and feeds the digest. A failed fetch or unpack removes the package,
 * but a package without the installer is kept along with what was unpacked.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "bridge/internal/update/download_internal.h"
#include "bridge/internal/update/extract.h"
#include "bridge/internal/update/sha256.h"
#include "bridge/internal/update/update.h"
#include "platform/base/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/os_file.h"
#include "platform/fs/path.h"
#include "platform/fs/system_error.h"

namespace oskel::update {
namespace {

constexpr char kHashMismatch[] = "tệp tải về không khớp mã kiểm sha256 của Oskel";

// Only ASCII letters are folded and every other byte must match exactly, so a digest written in
// upper-case hex matches as well as lower-case.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// DecodeRune consumes a whole UTF-8 sequence per step, so "Bản-0.4" becomes "B_n-0.4" and an
// invalid byte such as 0xff becomes one "_". Only ASCII code points pass the test, so the cast to
// char never truncates. "/" and "\" are replaced, so no separator survives and the result stays
// one path component.
std::string SafeName(std::string_view version) {
  std::string out;
  while (!version.empty()) {
    auto rune = platform::DecodeRune(version);
    char32_t c = rune.rune;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    out.push_back(keep ? static_cast<char>(c) : '_');
    version.remove_prefix(rune.size);
  }
  return out;
}

platform::Result<Downloaded> Checker::Download(const platform::Context& ctx, const std::string& folder,
                                               const std::string& installer, const Manifest& manifest) const {
  // The folder is made before any request, so a folder that cannot be created fails without
  // contacting the server.
  RETURN_IF_ERROR(platform::fs::MakeDirs(folder, 0700));
  std::string package = platform::fs::JoinPath({folder, "oskel_model-" + SafeName(manifest.Version) + ".rbz"});
  RETURN_IF_ERROR(Fetch(ctx, package, manifest));

  std::string unpack = platform::fs::JoinPath({folder, "goi"});
  if (auto unpacked = Extract(package, unpack); !unpacked) {
    // The package is removed only when unpacking fails; a missing installer below leaves both the
    // package and the unpacked tree in place.
    platform::fs::RemoveFile(package);
    return platform::Fail(platform::Error::Wrap("giải nén bản mới không được", unpacked.error()));
  }
  std::string installer_path = platform::fs::JoinPath({unpack, installer});
  if (!platform::fs::Exists(installer_path)) return platform::Fail("bản mới không kèm bộ cài");
  return Downloaded{manifest.Version, package, installer_path};
}

// One pass over the body: into the file and the digest at once, never more
// than Size + 1 bytes, so an over-long body shows without being read whole.
platform::Status Checker::Fetch(const platform::Context& ctx, const std::string& path, const Manifest& manifest) const {
  platform::http::Request req;
  req.url = manifest.URL;
  req.headers = {{"User-Agent", "oskel-model/" + config_.Current}};
  req.timeout = config_.RequestTimeout;
  req.redirects = platform::http::Redirects::kFollow;

  // For Size 100, a 101-byte body stops at copied = 101, which differs from 100 and is reported as
  // a wrong size.
  const std::int64_t limit = manifest.Size + 1;
  long status = 0;
  int fd = -1;
  std::optional<platform::Error> file_error;
  std::int64_t copied = 0;
  bool reached_limit = false;
  Sha256 digest;

  platform::http::BodyHandler handler;
  handler.on_status = [&](long s, const platform::http::Headers&) {
    status = s;
    // A status other than 200 is refused before the file is opened, so an HTTP error never creates
    // a file.
    if (s != 200) return false;
    fd = platform::fs::OpenFile(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
      file_error = platform::fs::SystemError("open", path, errno);
      return false;
    }
    return true;
  };
  handler.on_data = [&](std::string_view chunk) {
    // Clamps the chunk to the bytes still allowed; limit - copied is at least 1 here because
    // on_data returns false as soon as copied reaches limit.
    chunk = chunk.substr(0, static_cast<size_t>(limit - copied));
    for (size_t done = 0; done < chunk.size();) {
      ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      // A write interrupted by a signal is retried, and a zero-byte write is reported as EIO so
      // the loop cannot spin.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        file_error = platform::fs::SystemError("write", path, n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    // The digest is updated only after the whole chunk is written, so it covers exactly the bytes
    // in the file.
    digest.Update(chunk);
    copied += static_cast<std::int64_t>(chunk.size());
    if (copied < limit) return true;
    reached_limit = true;
    return false;
  };
  auto sent = http_->Stream(ctx, req, handler);

  // Status 0 means on_status never ran. An unusable URL's error is passed on unwrapped, while
  // other transport errors are wrapped.
  if (status == 0) {
    if (platform::http::IsBadURL(sent.error())) return platform::Fail(sent.error());
    return platform::Fail(platform::Error::Wrap("tải bản mới không được", sent.error()));
  }
  if (status != 200) return platform::Fail(fmt::format("tải bản mới: máy chủ trả HTTP {}", status));
  // With a 200 status a negative fd means the open in on_status failed and file_error holds why.
  if (fd < 0) return platform::Fail(*file_error);

  // From here on a failure leaves no file behind.
  std::optional<platform::Error> failure = file_error;
  // Stopping at the limit makes Stream fail on purpose, so its error is ignored there and the size
  // check reports instead. The first failure recorded wins: write, transport, close, size, then
  // digest.
  if (!failure && !sent && !reached_limit) failure = sent.error();
  // close runs even when a failure is already recorded, so the descriptor is always released.
  if (::close(fd) != 0 && !failure) failure = platform::fs::SystemError("close", path, errno);
  if (!failure && copied != manifest.Size) {
    failure = platform::Errorf("tệp tải về sai cỡ ({}/{} byte), có thể mạng bị ngắt giữa chừng", copied, manifest.Size);
  }
  if (!failure) {
    auto hex = digest.HexDigest();
    // A digest that cannot be computed is reported under the mismatch message, with its cause
    // wrapped.
    if (!hex) {
      failure = platform::Error::Wrap(kHashMismatch, hex.error());
    } else if (!EqualFoldASCII(*hex, manifest.SHA256)) {
      failure = platform::Error(kHashMismatch);
    }
  }
  if (failure) {
    platform::fs::RemoveFile(path);
    return platform::Fail(*failure);
  }
  return {};
}

}  // namespace oskel::update
