#include "bridge/internal/update/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "bridge/internal/update/files.h"
#include "platform/base/os_file.h"
#include "platform/base/text.h"
#include "platform/base/utf16.h"

namespace oskel::update {
namespace {

constexpr zip_uint8_t kOpsysFAT = 0, kOpsysNTFS = 10, kOpsysVFAT = 14, kOpsysMacOSX = 19;
constexpr zip_uint32_t kDosDirectory = 0x10;

struct EntryInfo {
  std::string name;
  bool folder = false;
  bool executable = false;
};

platform::Error ZipError(std::string_view what, zip_error_t* err) {
  return platform::Error(fmt::format("zip: {}: {}", what, zip_error_strerror(err)));
}

platform::Result<EntryInfo> describe(zip_t* archive, zip_uint64_t index) {
  EntryInfo info;
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (name == nullptr) return platform::Fail(ZipError("read entry name", zip_get_error(archive)));
  info.name = name;
  info.folder = info.name.ends_with('/');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0) {
    if (opsys == ZIP_OPSYS_UNIX || opsys == kOpsysMacOSX) {
      mode_t mode = attributes >> 16;
      if (S_ISDIR(mode)) info.folder = true;
      info.executable = (mode & 0111) != 0;
    } else if (opsys == kOpsysFAT || opsys == kOpsysNTFS || opsys == kOpsysVFAT) {
      if (attributes & kDosDirectory) info.folder = true;
    }
  }
  return info;
}

// Writes one entry's data to target as a regular file. The archive reader
// checks the entry's stored CRC once the data has been read to its end.
platform::Status writeEntry(zip_t* archive, zip_uint64_t index, const EntryInfo& entry,
                            const std::string& target) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(archive, index, 0), zip_fclose);
  if (!in) return platform::Fail(ZipError(entry.name, zip_get_error(archive)));

  int fd = platform::OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC, entry.executable ? 0755 : 0644);
  if (fd < 0) return platform::Fail(SystemError("open", target, errno));

  std::optional<platform::Error> failure;
  char buf[64 * 1024];
  while (!failure) {
    zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
    if (n < 0) {
      failure = ZipError(entry.name, zip_file_get_error(in.get()));
      break;
    }
    if (n == 0) break;
    for (zip_int64_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failure = SystemError("write", target, w < 0 ? errno : EIO);
        break;
      }
      done += w;
    }
  }
  if (::close(fd) != 0 && !failure) failure = SystemError("close", target, errno);
  if (failure) return platform::Fail(*failure);
  return {};
}

}  // namespace

std::string entryTarget(const std::string& folder, std::string_view name) {
  // Names from Windows tools may use "\"; it separates there, so it must not
  // hide a ".." here either.
  std::string relative(name);
  std::replace(relative.begin(), relative.end(), '\\', '/');
#ifdef _WIN32
  // A drive ("C:x") or an alternate data stream ("x:y") would escape there.
  if (relative.find(':') != std::string::npos) return "";
#endif
  std::string target = JoinPath(folder, relative);
  if (IsInside(folder, target)) return target;
  return "";
}

platform::Status extract(const std::string& package, const std::string& folder) {
  int code = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(package.c_str(), ZIP_RDONLY, &code),
                                                         zip_discard);
  if (!archive) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    auto e = ZipError(package, &err);
    zip_error_fini(&err);
    return platform::Fail(e);
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(platform::PathFromUTF8(folder), ec);
  if (ec) return platform::Fail(fmt::format("abs {}: {}", folder, ec.message()));
  std::string root = CleanPath(platform::PathToUTF8(absolute));

  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    auto entry = describe(archive.get(), index);
    if (!entry) return std::unexpected(entry.error());
    std::string target = entryTarget(root, entry->name);
    if (target.empty()) {
      return platform::Fail(fmt::format("mục {} nằm ngoài thư mục giải nén", platform::Quote(entry->name)));
    }
    if (entry->folder) {
      if (auto made = MakeDirs(target, 0755); !made) return made;
      continue;
    }
    if (auto made = MakeDirs(ParentPath(target), 0755); !made) return made;
    if (auto written = writeEntry(archive.get(), index, *entry, target); !written) return written;
  }
  return {};
}

}  // namespace oskel::update
