#include "bridge/internal/update/extract.h"
#include "bridge/internal/update/extract_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "bridge/internal/update/zip_api.h"
#include "platform/base/text.h"
#include "platform/base/utf16.h"
#include "platform/fs/file.h"
#include "platform/fs/os_file.h"
#include "platform/fs/path.h"
#include "platform/fs/system_error.h"

namespace oskel::update {
namespace {

namespace fs = std::filesystem;

constexpr zip_uint8_t kOpsysFAT = 0, kOpsysNTFS = 10, kOpsysVFAT = 14, kOpsysMacOSX = 19;
constexpr zip_uint32_t kDosDirectory = 0x10;

struct EntryInfo {
  zip_uint64_t index = 0;
  std::string name;
  bool folder = false;
  bool executable = false;
  std::uint64_t size = 0;  // as the archive declares it
  std::string target;      // under the real folder
};

platform::Error ZipError(const ZipApi& zip, std::string_view what, zip_error_t* err) {
  return platform::Error(fmt::format("zip: {}: {}", what, zip.error_strerror(err)));
}

platform::Error PathError(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return platform::Error(fmt::format("{} {}: {}", op, platform::PathToUTF8(path), ec.message()));
}

platform::Result<EntryInfo> Describe(const ZipApi& zip, zip_t* archive, zip_uint64_t index) {
  EntryInfo info;
  info.index = index;
  const char* name = zip.get_name(archive, index, ZIP_FL_ENC_RAW);
  if (name == nullptr) return platform::Fail(ZipError(zip, "read entry name", zip.get_error(archive)));
  info.name = name;
  info.folder = info.name.ends_with('/');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip.file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0) {
    if (opsys == ZIP_OPSYS_UNIX || opsys == kOpsysMacOSX) {
      mode_t mode = attributes >> 16;
      if (S_ISDIR(mode)) info.folder = true;
      info.executable = (mode & 0111) != 0;
    } else if (opsys == kOpsysFAT || opsys == kOpsysNTFS || opsys == kOpsysVFAT) {
      if (attributes & kDosDirectory) info.folder = true;
    }
  }
  zip_stat_t st;
  zip.stat_init(&st);
  if (zip.stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return platform::Fail(ZipError(zip, info.name, zip.get_error(archive)));
  }
  info.size = st.size;
  return info;
}

// The first component of target below root that Windows takes for a device.
std::optional<std::string_view> DeviceComponent(std::string_view target, std::size_t root_size) {
  std::string_view rest = target.substr(std::min(root_size, target.size()));
  while (!rest.empty()) {
    std::size_t slash = rest.find_first_of("/\\");
    std::string_view component = rest.substr(0, slash);
    if (IsWindowsDeviceName(component)) return component;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return std::nullopt;
}

// Every entry checked against its place, its name and the size cap before
// anything is written.
platform::Result<std::vector<EntryInfo>> Plan(const ZipApi& zip, zip_t* archive, const std::string& root) {
  std::vector<EntryInfo> entries;
  std::uint64_t declared = 0;
  zip_int64_t count = zip.get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    ASSIGN_OR_RETURN(EntryInfo entry, Describe(zip, archive, static_cast<zip_uint64_t>(i)));
    entry.target = EntryTarget(root, entry.name);
    if (entry.target.empty()) {
      return platform::Fail(fmt::format("mục {} nằm ngoài thư mục giải nén", platform::Quote(entry.name)));
    }
    // Refused everywhere, so a package behaves the same on every platform.
    if (DeviceComponent(entry.target, root.size())) {
      return platform::Fail(
          fmt::format("mục {} mang tên thiết bị dành riêng của Windows", platform::Quote(entry.name)));
    }
    if (!entry.folder) {
      // "" or "." would put a file where the folder itself belongs.
      if (entry.target == root) {
        return platform::Fail(fmt::format("mục {} không có tên tệp", platform::Quote(entry.name)));
      }
      declared += entry.size;
      if (entry.size > kMaxUnpackedBytes || declared > kMaxUnpackedBytes) {
        return platform::Fail(fmt::format("bản mới giải nén ra hơn {} byte", kMaxUnpackedBytes));
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Writes one entry's data to target as a regular file. The archive reader
// checks the entry's stored CRC once the data has been read to its end; data
// past the declared size is refused before it reaches the disk.
platform::Status WriteEntry(const ZipApi& zip, zip_t* archive, const EntryInfo& entry, const std::string& target) {
  std::unique_ptr<zip_file_t, decltype(zip.fclose)> in(zip.fopen_index(archive, entry.index, 0), zip.fclose);
  if (!in) return platform::Fail(ZipError(zip, entry.name, zip.get_error(archive)));

  int fd = platform::fs::OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC, entry.executable ? 0755 : 0644);
  if (fd < 0) return platform::Fail(platform::fs::SystemError("open", target, errno));

  std::optional<platform::Error> failure;
  std::uint64_t written = 0;
  char buf[64 * 1024];
  while (!failure) {
    // One byte beyond the declared size is enough to catch an overrun.
    std::uint64_t want = std::min<std::uint64_t>(sizeof buf, entry.size - written + 1);
    zip_int64_t n = zip.fread(in.get(), buf, want);
    if (n < 0) {
      failure = ZipError(zip, entry.name, zip.file_get_error(in.get()));
      break;
    }
    if (n == 0) break;
    if (written + static_cast<std::uint64_t>(n) > entry.size) {
      failure = platform::Error(fmt::format("mục {} chứa nhiều dữ liệu hơn cỡ đã khai", platform::Quote(entry.name)));
      break;
    }
    for (zip_int64_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failure = platform::fs::SystemError("write", target, w < 0 ? errno : EIO);
        break;
      }
      done += w;
    }
    written += static_cast<std::uint64_t>(n);
  }
  if (::close(fd) != 0 && !failure) failure = platform::fs::SystemError("close", target, errno);
  if (failure) return platform::Fail(*failure);
  return {};
}

platform::Status MoveChildren(const fs::path& from, const fs::path& to);

// A new empty folder named after root, beside it.
platform::Result<std::string> MakeStaging(const std::string& root) {
  fs::path base = platform::PathFromUTF8(root);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base.parent_path() / platform::PathFromUTF8(fmt::format(
                                                  ".{}.{:016x}", platform::PathToUTF8(base.filename()), random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms(0755), ec);
      return platform::PathToUTF8(candidate);
    }
    if (ec) return platform::Fail(PathError("mkdir", candidate, ec));
  }
  return platform::Fail(fmt::format("mkdir {}: no free name for the unpack folder", root));
}

// Moves from to to: a file replaces what is there, a folder merges into a
// folder there, and whatever else the folder holds stays.
platform::Status MoveEntry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  auto there = fs::symlink_status(to, ec);
  if (fs::exists(there) && fs::is_directory(from)) {
    // A link is never followed: the unpacked tree must not reach outside.
    if (!fs::is_directory(there))
      return platform::Fail(platform::fs::SystemError("mkdir", platform::PathToUTF8(to), ENOTDIR));
    return MoveChildren(from, to);
  }
  if (fs::is_directory(from)) {
    fs::rename(from, to, ec);
    if (ec) return platform::Fail(PathError("rename", to, ec));
    return {};
  }
  // A file replaces what is there, on Windows too.
  if (!platform::fs::RenameReplacing(platform::PathToUTF8(from), platform::PathToUTF8(to))) {
    return platform::Fail(platform::fs::SystemError("rename", platform::PathToUTF8(to), errno));
  }
  return {};
}

platform::Status MoveChildren(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    RETURN_IF_ERROR(MoveEntry(it->path(), to / it->path().filename()));
  }
  if (ec) return platform::Fail(PathError("read folder", from, ec));
  return {};
}

// The unpacked tree takes the folder's place, or merges into the folder the
// caller gave when it is already there.
platform::Status MoveIntoPlace(const std::string& staging, const std::string& root) {
  std::error_code ec;
  const fs::path from = platform::PathFromUTF8(staging);
  const fs::path to = platform::PathFromUTF8(root);
  if (fs::is_directory(to, ec)) return MoveChildren(from, to);
  fs::rename(from, to, ec);
  if (ec) return platform::Fail(PathError("rename", to, ec));
  return {};
}

platform::Status Unpack(const ZipApi& zip, zip_t* archive, const std::vector<EntryInfo>& entries,
                        const std::string& root, const std::string& staging) {
  for (const auto& entry : entries) {
    std::string target = staging + entry.target.substr(root.size());
    if (entry.folder) {
      RETURN_IF_ERROR(platform::fs::MakeDirs(target, 0755));
      continue;
    }
    RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::DirPath(target), 0755));
    RETURN_IF_ERROR(WriteEntry(zip, archive, entry, target));
  }
  return {};
}

}  // namespace

std::string EntryTarget(const std::string& folder, std::string_view name) {
  // Names from Windows tools may use "\"; it separates there, so it must not
  // hide a ".." here either.
  std::string relative(name);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // A drive goes the way of a leading "/": the name stays relative on every
  // platform.
  std::size_t start = relative.find_first_not_of('/');
  if (start != std::string::npos && relative.size() >= start + 2 && relative[start + 1] == ':' &&
      std::isalpha(static_cast<unsigned char>(relative[start]))) {
    relative.erase(0, start + 2);
  }
#ifdef _WIN32
  // Any other colon names an alternate data stream ("x:y"), or a drive again.
  if (relative.find(':') != std::string::npos) return "";
#endif
  // folder is never empty, so a leading separator in the name keeps it below folder.
  std::string target = platform::fs::JoinPath({folder, relative});
  if (platform::fs::IsInside(folder, target)) return target;
  return "";
}

bool IsWindowsDeviceName(std::string_view component) {
  // The name before the first dot, without the spaces Windows drops there.
  std::string_view stem = component.substr(0, component.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" || upper == "CONOUT$") {
    return true;
  }
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  std::string_view number = std::string_view(upper).substr(3);
  // A digit, or superscript one, two or three (U+00B9, U+00B2, U+00B3 in UTF-8).
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" || number == "\xC2\xB2" ||
         number == "\xC2\xB3";
}

platform::Status Extract(const std::string& package, const std::string& folder) {
  return Extract(package, folder, Zip());
}

platform::Status Extract(const std::string& package, const std::string& folder,
                         const platform::Result<ZipApi>& libzip) {
  ASSIGN_OR_RETURN(const ZipApi& zip, platform::WithContext(fmt::format("zip: {}", package), libzip));
  int code = 0;
  std::unique_ptr<zip_t, decltype(zip.discard)> archive(zip.open(package.c_str(), ZIP_RDONLY, &code), zip.discard);
  if (!archive) {
    zip_error_t err;
    zip.error_init_with_code(&err, code);
    auto e = ZipError(zip, package, &err);
    zip.error_fini(&err);
    return platform::Fail(e);
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(platform::PathFromUTF8(folder), ec);
  if (ec) return platform::Fail(fmt::format("abs {}: {}", folder, ec.message()));
  std::string root = platform::fs::CleanPath(platform::PathToUTF8(absolute));
  if (root == platform::fs::DirPath(root)) return platform::Fail("cannot unpack into the root folder");

  ASSIGN_OR_RETURN(const std::vector<EntryInfo> entries, Plan(zip, archive.get(), root));

  RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::DirPath(root), 0755));
  ASSIGN_OR_RETURN(const std::string staging, MakeStaging(root));
  auto done = Unpack(zip, archive.get(), entries, root, staging);
  if (done) done = MoveIntoPlace(staging, root);
  fs::remove_all(platform::PathFromUTF8(staging), ec);
  return done;
}

}  // namespace oskel::update
