/*
 * Checks output naming and writing: SanitizeName over ASCII, non-Latin and mixed cases, FilePrefix
 * falling back to a time stamp, ExtFor's exact matching, and WriteOutputs in a temporary folder.
 * The WriteOutputs tests cover when shrinking and notes apply, how files are numbered and what
 * permissions they get, a folder that cannot be created, and, outside Windows, a full disk
 * simulated with a file size limit. JobNamed fixes the id, the task and the creation time, so
 * every expected name can be written out in full.
 */
#include "render/internal/engine/outputs_internal.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fs/file.h"
#include "platform/fs/file_size_limit_testing.h"
#include "render/internal/engine/engine_test_support.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/pixel_size.h"

namespace velmor::engine {
namespace {

TEST(SanitizeNameTest, Cases) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {" ../P2 cam1 ", "P2_cam1"},
      {"P2-cam1", "P2-cam1"},
      {"...__..", ""},
      {"..", ""},
      {"a/b\\c:d", "a_b_c_d"},
      {"Phòng khách 2", "Phòng_khách_2"},
      {"客厅①", "客厅①"},
      {"x\xff\xfey", "x_y"},
      {"_.hidden._", "hidden"},
      {"--keep--", "--keep--"},
      {"a  \t b", "a_b"},
  };
  // The input is printed on failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(SanitizeName(c.name), c.want) << c.name;
}

Job JobNamed(std::string name) {
  Job job;
  job.ID = "0123456789";
  job.Task = gemini::Task::kRelight;
  job.Spec.Name = std::move(name);
  // The time is built as local fields and passed through mktime, so LocalStamp's conversion back
  // to local time gives the same fields in any time zone; tm_isdst -1 lets mktime decide daylight
  // saving.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  job.CreatedAt = std::chrono::system_clock::from_time_t(std::mktime(&local));
  return job;
}

TEST(FilePrefixTest, NameOrTimeAndTask) {
  EXPECT_EQ(FilePrefix(JobNamed("../P2 cam1")), "P2_cam1-0123456789");
  // A name made only of trimmed characters sanitizes to empty and falls back to the stamp and the
  // task name.
  EXPECT_EQ(FilePrefix(JobNamed("._.")), "20260102-030405-relight-0123456789");
  EXPECT_EQ(FilePrefix(JobNamed("")), "20260102-030405-relight-0123456789");
}

TEST(ExtForTest, WholeTypeIsCompared) {
  EXPECT_EQ(ExtFor("image/jpeg"), ".jpg");
  EXPECT_EQ(ExtFor("image/webp"), ".webp");
  EXPECT_EQ(ExtFor("video/mp4"), ".mp4");
  EXPECT_EQ(ExtFor("video/webm"), ".webm");
  EXPECT_EQ(ExtFor("image/png"), ".png");
  // Parameters after the type are not stripped, so this misses ".jpg".
  EXPECT_EQ(ExtFor("image/jpeg; q=1"), ".png");
  EXPECT_EQ(ExtFor(""), ".png");
}

class WriteOutputsTest : public ::testing::Test {
 protected:
  Job SampleJob() {
    Job j = JobNamed("shot");
    // Two missing levels, so WriteOutputs must create parent folders too.
    j.OutputDir = dir / "a/b";
    return j;
  }
  testing::TempDir dir;
};

TEST_F(WriteOutputsTest, SizesAreCheckedOnlyWhenRequested) {
  struct Case {
    std::string name;
    int width, height, target;
    bool sized;
    int wantWidth, wantHeight;
    std::string note;
  };
  // Traces: 2816x1536 is over 2048 and shrinks to 2048x1117; 2048x1152 is under 0.9 × 4096 =
  // 3686.4, so it is kept and noted; 1400x700 is above 0.9 × 1536 = 1382.4 and below 1536, so
  // nothing happens; with sized false even 2816x1536 against 1024 is left alone.
  const Case cases[] = {
      {"shrunk to the target", 2816, 1536, 2048, true, 2048, 1117, ""},
      {"below target kept with a note", 2048, 1152, 4096, true, 2048, 1152,
       "output 1 is 2048x1152, below the 4096px target; upscaling via Fal is not available in this app, kept "
       "native size"},
      {"near the target is fine", 1400, 700, 1536, true, 1400, 700, ""},
      {"no size asked: untouched", 2816, 1536, 1024, false, 2816, 1536, ""},
  };
  for (const auto& c : cases) {
    gemini::Generation result;
    result.Images.push_back({testing::TestImage(c.width, c.height), "image/png"});
    WrittenOutputs w = WriteOutputs(SampleJob(), result, c.target, c.sized);
    ASSERT_FALSE(w.error) << c.name << ": " << w.error->Message();
    ASSERT_EQ(w.outputs.size(), 1u) << c.name;
    const Output& out = w.outputs[0];
    // Every case writes to the same path because the job and its number 1 repeat; each run
    // replaces the previous file.
    EXPECT_EQ(out.Path, dir / "a/b/shot-0123456789-1.png") << c.name;
    EXPECT_EQ(out.Width, c.wantWidth) << c.name;
    EXPECT_EQ(out.Height, c.wantHeight) << c.name;
    auto bytes = platform::fs::ReadFile(out.Path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(static_cast<std::int64_t>(bytes->size()), out.Bytes) << c.name;
    EXPECT_EQ(image::ImageSize(*bytes), (image::PixelSize{c.wantWidth, c.wantHeight})) << c.name;
    EXPECT_EQ(w.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note}) << c.name;
  }
}

TEST_F(WriteOutputsTest, ImagesAreNumberedInResultOrderWithTheirExtensions) {
  gemini::Generation result;
  result.Images.push_back({testing::TestImage(20, 10, true), "image/jpeg"});
  // An empty MIME type falls back to ".png".
  result.Images.push_back({testing::TestImage(10, 20), ""});
  // Twelve bytes that do not decode are still written, with width 0.
  result.Images.push_back({"not an image", "image/png"});
  WrittenOutputs w = WriteOutputs(SampleJob(), result, 1536, true);
  ASSERT_FALSE(w.error);
  ASSERT_EQ(w.outputs.size(), 3u);
  EXPECT_EQ(w.outputs[0].Path, dir / "a/b/shot-0123456789-1.jpg");
  EXPECT_EQ(w.outputs[0].MIMEType, "image/jpeg");
  EXPECT_EQ(w.outputs[1].Path, dir / "a/b/shot-0123456789-2.png");
  EXPECT_EQ(w.outputs[1].Width, 10);
  EXPECT_EQ(w.outputs[2].Width, 0);  // undecodable bytes are still written
  EXPECT_EQ(w.outputs[2].Bytes, 12);
  struct stat st {};
  ASSERT_EQ(::stat(w.outputs[0].Path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(WriteOutputsTest, FolderThatCannotBeMadeFails) {
  // A regular file where a folder is needed makes directory creation fail before any image is
  // written.
  ASSERT_TRUE(platform::fs::WriteFile(dir / "file", "x", 0644));
  Job j = SampleJob();
  j.OutputDir = dir / "file/sub";
  gemini::Generation result;
  result.Images.push_back({testing::TestImage(4, 4), "image/png"});
  WrittenOutputs w = WriteOutputs(j, result, 1536, true);
  ASSERT_TRUE(w.error);
  EXPECT_EQ(w.error->Message(), "mkdir " + dir / "file" + ": not a directory");
  EXPECT_TRUE(w.outputs.empty());
}

#ifndef _WIN32
// The disk fills while the second image is written: the job fails, the
// first image stays whole and listed, and nothing of the second is left.
TEST_F(WriteOutputsTest, FullDiskLeavesOnlyWholeFiles) {
  const std::string small = testing::TestImage(8, 8);
  const std::string large = testing::TestImage(300, 300);
  ASSERT_LT(small.size() + 100, large.size());
  gemini::Generation result;
  result.Images.push_back({small, "image/png"});
  result.Images.push_back({large, "image/png"});
  WrittenOutputs w;
  {
    // The limit applies only inside this block, so the reads and listing below are not limited.
    // small+100 bytes lets the first image through but not the much larger second one, which the
    // assertion above guarantees.
    platform::fs::testing::FileSizeLimit full(static_cast<std::int64_t>(small.size() + 100));
    w = WriteOutputs(SampleJob(), result, 1536, false);
  }
  ASSERT_TRUE(w.error);
  EXPECT_EQ(w.error->Message(), "write " + dir / "a/b/shot-0123456789-2.png" + ": file too large");
  ASSERT_EQ(w.outputs.size(), 1u);
  EXPECT_EQ(platform::fs::ReadFile(w.outputs[0].Path).value_or(""), small);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "a/b")) {
    names.push_back(entry.path().filename().string());
  }
  // The atomic write leaves neither part of the second file nor a temporary file in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"shot-0123456789-1.png"});
}
#endif

}  // namespace
}  // namespace velmor::engine
