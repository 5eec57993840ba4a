/*
 * Turns a job into file names and writes the images a generation returned into the job's output
 * folder. SanitizeName cleans the user's name; FilePrefix uses it, or a local creation stamp plus
 * the task when the cleaned name is empty, and always appends the job id. WriteOutputs creates the
 * folder, optionally shrinks oversized images, names each file from the prefix, its 1-based
 * position and ExtFor's extension, and writes it atomically. It returns what was written, any size
 * notes and the first error, so a caller keeps the files that finished before a failure.
 */
#include "render/internal/engine/outputs_internal.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "platform/base/civil_time.h"
#include "platform/base/text.h"
#include "platform/base/unicode.h"
#include "platform/base/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/pixel_size.h"

namespace velmor::engine {
namespace {

// Any other character, including an invalid byte, starts a run that SanitizeName collapses into
// one "_".
bool KeptInName(char32_t r) { return r == U'.' || r == U'_' || r == U'-' || platform::IsLetterOrNumber(r); }

std::string LocalStamp(platform::TimePoint t) {
  // Floors to the system clock's own unit before converting, so a finer time point still maps to
  // whole seconds.
  std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::system_clock::duration>(t));
  const std::tm local = platform::LocalTime(secs).fields;
  char buf[32];
  // The format yields 15 characters, which fits the 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

}  // namespace

std::string SanitizeName(std::string_view name) {
  std::string_view s = platform::TrimSpace(name);
  std::string out;
  bool in_run = false;
  while (!s.empty()) {
    auto decoded = platform::DecodeRune(s);
    // Only a one-byte replacement result marks a bad byte; each bad byte is consumed alone, and
    // consecutive ones merge into a single "_" because in_run stays set.
    bool invalid = decoded.rune == platform::kReplacementChar && decoded.size == 1;
    if (!invalid && KeptInName(decoded.rune)) {
      out.append(s.substr(0, decoded.size));
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
    s.remove_prefix(decoded.size);
  }
  // Only "." and "_" are trimmed, so "-" survives at the ends: "--keep--" stays as it is, while
  // "_.hidden._" becomes "hidden".
  size_t begin = out.find_first_not_of("._");
  if (begin == std::string::npos) return "";
  size_t end = out.find_last_not_of("._");
  return out.substr(begin, end - begin + 1);
}

std::string FilePrefix(const Job& job) {
  std::string name = SanitizeName(job.Spec.Name);
  // The id is appended in both cases, so two jobs with the same name or the same second still get
  // different prefixes.
  if (name.empty()) name = LocalStamp(job.CreatedAt) + "-" + std::string(gemini::ToText(job.Task));
  return name + "-" + job.ID;
}

std::size_t LongestFileName(std::string_view prefix, int outputs) {
  constexpr std::string_view kLongestExt = ".webm";
  constexpr std::string_view kSidecarExt = ".json";
  // Image names are PREFIX-N.ext with ".webm" as the longest extension ExtFor returns; for a
  // 15-byte prefix and 2 outputs that is 15+1+1+5 = 22, against 15+5 = 20 for the sidecar.
  std::size_t image = prefix.size() + 1 + std::to_string(outputs).size() + kLongestExt.size();
  return std::max(image, prefix.size() + kSidecarExt.size());
}

std::string ExtFor(std::string_view mime_type) {
  if (mime_type == "image/jpeg") return ".jpg";
  if (mime_type == "image/webp") return ".webp";
  if (mime_type == "video/mp4") return ".mp4";
  if (mime_type == "video/webm") return ".webm";
  // The whole string is compared, so a type carrying parameters or an empty type falls back to
  // ".png".
  return ".png";
}

WrittenOutputs WriteOutputs(const Job& job, const gemini::Generation& result, int target, bool size_requested,
                            const platform::Context& ctx) {
  WrittenOutputs out;
  if (auto st = platform::fs::MakeDirs(job.OutputDir, 0755); !st) {
    out.error = st.error();
    return out;
  }
  const std::string prefix = FilePrefix(job);
  // Counts every image, even undecodable ones, so file numbers follow result order without gaps.
  int n = 0;
  for (const auto& answer : result.Images) {
    ++n;
    std::string_view data = answer.Data;
    std::string mime_type = answer.MIMEType;
    // Declared per image and outside the shrink branch because data may view its bytes until the
    // write below finishes.
    image::EncodedImage resized;
    if (size_requested && mime_type.starts_with("image/")) {
      image::PixelSize size = image::ImageSize(data);
      int edge = image::LongEdge(size.Width, size.Height);
      // Width 0 means the bytes did not decode, so neither the note nor the shrink applies. For a
      // 4096 target, 0.9 × 4096 = 3686.4 > 2048 adds a note; for a 1536 target, 1382.4 < 1400 does
      // not.
      if (size.Width > 0 && 0.9 * target > edge) {
        out.notes.push_back(
            fmt::format("output {} is {}x{}, below the {}px target; upscaling via Fal is not available in this app, "
                        "kept native size",
                        n, size.Width, size.Height, target));
      }
      if (size.Width > 0 && edge > target) {
        // For example, 2816x1536 fitted to 2048 becomes 2048x1117.
        image::PixelSize fit = image::FitInside(size.Width, size.Height, target);
        auto scaled = image::ResizeEncoded(data, fit.Width, fit.Height, mime_type, &ctx);
        if (scaled) {
          resized = std::move(*scaled);
          data = resized.Data;
          mime_type = resized.MIMEType;
        } else if (ctx.Done()) {
          out.error = scaled.error();
          out.interrupted = true;
          return out;
        }
      }
    }
    std::string path = platform::fs::JoinPath({job.OutputDir, fmt::format("{}-{}{}", prefix, n, ExtFor(mime_type))});
    if (auto st = platform::fs::WriteFileAtomic(path, data, 0644); !st) {
      out.error = st.error();
      // Outputs already written stay in out.outputs, and later images are not attempted.
      return out;
    }
    // Sizes are measured again from the bytes actually written, so a shrunk image reports its new
    // size.
    image::PixelSize written = image::ImageSize(data);
    out.outputs.push_back({path, mime_type, written.Width, written.Height, static_cast<std::int64_t>(data.size())});
  }
  return out;
}

}  // namespace velmor::engine
