// Unpacking a downloaded release package. Whatever the archive holds,
// nothing may be created or changed outside the target folder, and what is
// created inside it is plain files and folders only.

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/internal/update/extract.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

bool IsUnder(const fs::path& path, const fs::path& root) {
  auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Every place outside target that an entry name could reach if it were
// joined naively ("/" or "\" separating, ".." climbing, a leading "/"
// taken as absolute).
std::vector<fs::path> EscapeCandidates(const std::string& package, const fs::path& target) {
  int code = 0;
  zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return {};
  std::vector<fs::path> out;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && i < 1000; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    std::string name = raw, slashed = raw;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    for (const auto& n : {name, slashed}) {
      for (const fs::path& p :
           {(target / fs::path(n).relative_path()).lexically_normal(), fs::path(n).lexically_normal()}) {
        if (p.is_absolute() && !IsUnder(p, target) && p != target) out.push_back(p);
      }
    }
  }
  zip_discard(archive);
  return out;
}

// What is at each path: nothing, a folder, or a file last written when.
// Folders are only noted as there: other programs add to /tmp meanwhile.
using Sighting = std::optional<std::optional<fs::file_time_type>>;

std::map<fs::path, Sighting> Snapshot(const std::vector<fs::path>& paths) {
  std::map<fs::path, Sighting> seen;
  for (const auto& p : paths) {
    std::error_code ec;
    auto status = fs::symlink_status(p, ec);
    if (ec || !fs::exists(status)) {
      seen[p] = std::nullopt;
    } else if (fs::is_directory(status)) {
      seen[p] = std::optional<fs::file_time_type>();
    } else {
      seen[p] = std::optional(fs::last_write_time(p, ec));
    }
  }
  return seen;
}

void RequireOnlyPlainEntriesUnder(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return;
  fuzz::Require(fs::is_directory(fs::symlink_status(root)), "the target folder is a real folder");
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    auto status = it->symlink_status();
    fuzz::Require(fs::is_regular_file(status) || fs::is_directory(status), "only files and folders are made");
  }
  fuzz::Require(!ec, "the target folder can be walked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ScratchDir dir;
  std::string package = dir / "package.zip";
  fs::path target = dir / "goi";
  fuzz::WriteFile(package, fuzz::AsText(data, size));
  auto candidates = EscapeCandidates(package, target);
  auto before = Snapshot(candidates);

  (void)oskel::update::Extract(package, target.string());

  fuzz::Require(Snapshot(candidates) == before, "nothing outside the target folder is created or changed");
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    auto name = entry.path().filename().string();
    fuzz::Require(name == "package.zip" || name == "goi", "nothing is written beside the target folder");
  }
  RequireOnlyPlainEntriesUnder(target);
  return 0;
}
