/*
 * Checks the job's text forms against exact expected strings: the name tables, fresh ids, the
 * compact JSON of specs, outputs and history entries, and the indented, escaped sidecar text.
 * Round-trip tests feed the output of SidecarText and HistoryLine back through ParseSidecar and
 * ParseHistoryLine. Refusal tests pin the error text each reader gives for wrong types, unknown
 * names, missing identity keys and numbers outside a field's range. The JobJSONTest fixture sets
 * TZ to UTC around each test and restores the previous value afterwards, so printed times don't
 * depend on the machine's zone.
 */
#include "render/internal/engine/job.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "render/internal/engine/job_json.h"
#include "tests/support/env_var.h"

namespace velmor::engine {
namespace {

using namespace std::chrono;
using platform::Json;

// Times below are written in UTC so that the expected texts are fixed.
class JobJSONTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied because a later setenv may overwrite the buffer that getenv returned.
    // Saving "unset" separately lets TearDown tell it apart from an empty TZ.
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    SetTZ("UTC0");
  }
  void TearDown() override {
    if (saved_tz_) {
      SetTZ(saved_tz_->c_str());
    } else {
      test_support::SetEnv("TZ", nullptr);
      ::tzset();
    }
  }
  // tzset follows every change so that the C library's local-time conversions use the new zone at
  // once. HistoryLineRoundTrips switches zones in the middle of a test through this helper.
  static void SetTZ(const char* tz) {
    test_support::SetEnv("TZ", tz);
    ::tzset();
  }

  // 2025-03-04T05:06:07Z plus the given nanoseconds.
  static platform::TimePoint At(long long nanos = 0) {
    // FullJobSidecar expects a printed time ending in one nanosecond, so it depends on this cast
    // keeping nanoseconds.
    return platform::TimePoint(seconds(1741064767)) + duration_cast<platform::TimePoint::duration>(nanoseconds(nanos));
  }

  std::optional<std::string> saved_tz_;
};

TEST(JobMode, NamesAreExact) {
  EXPECT_EQ(ValueOf(kJobModes, ""), JobMode::kStudio);
  EXPECT_EQ(ValueOf(kJobModes, "photo"), JobMode::kPhoto);
  // Matching is exact bytes: a changed case, a leading space or the studio mode's own name all
  // fail.
  for (const char* text : {"Photo", " photo", "studio", "PHOTO"}) EXPECT_FALSE(ValueOf(kJobModes, text)) << text;
  // Every table entry must map back to its own text, so two names for one value would fail here.
  for (const auto& [mode, text] : kJobModes) EXPECT_EQ(ToText(mode), text);
}

// The set must end with 1000 distinct ids. With 40 random bits, a chance repeat among 1000 ids is
// about 1000²/2 ÷ 2⁴⁰, roughly 5 in ten million.
TEST(NewIDTest, TenLowercaseHexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = NewID();
    ASSERT_EQ(id.size(), 10u);
    for (char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Task and prompt are written even when empty, while every other empty text is dropped. BaseDir is
// never written, even when set.
TEST_F(JobJSONTest, SpecOmitsUnsetFieldsAndNeverWritesBaseDir) {
  JobSpec spec;
  spec.Task = "sketch_to_render";
  spec.BaseDir = "/home/u/work";
  EXPECT_EQ(platform::WriteJSON(ToJSON(spec)), R"({"task":"sketch_to_render","prompt":""})");

  spec.Creativity = 0;  // set to zero is still set
  spec.Temperature = 0;
  spec.Seed = 0;
  spec.NumOutputs = 0;  // zero count means unset
  // Optionals count as set even when they hold 0, but a NumOutputs of 0 is treated as unset.
  EXPECT_EQ(platform::WriteJSON(ToJSON(spec)),
            R"({"task":"sketch_to_render","prompt":"","creativity":0,"seed":0,"temperature":0})");
}

TEST_F(JobJSONTest, SpecWithEveryFieldInFieldOrder) {
  JobSpec spec;
  spec.Task = "photo_restyle";
  spec.Prompt = "warm <evening> & calm";
  spec.Input = "/in.png";
  spec.Mask = "/mask.png";
  spec.References = {"/r1.png", "/r2.png"};
  // The controls come out sorted by byte value, so "Zeta" (capital Z) precedes "camera" and "time"
  // in the expected text.
  spec.Controls = {{"time", "dusk"}, {"Zeta", "1"}, {"camera", "eye"}};
  spec.Style = "nordic";
  spec.Creativity = 0.35;
  spec.AspectRatio = "16:9";
  spec.Resolution = "hd";
  spec.Quality = "balanced";
  spec.NumOutputs = 2;
  spec.Seed = 9007199254740993;  // beyond a double's exact range
  spec.Model = "m";
  spec.OutputDir = "/out";
  spec.Name = "hall";
  spec.Mode = "photo";
  spec.ColourLocks = {"wall=#ffffff"};
  spec.SystemFile = "/sys.txt";
  spec.SystemText = "be exact";
  // This must print in exponent form as 1e-7.
  spec.Temperature = 1e-7;
  spec.BaseDir = "/base";
  EXPECT_EQ(platform::WriteJSON(ToJSON(spec)),
            R"({"task":"photo_restyle","prompt":"warm <evening> & calm","input":"/in.png","mask":"/mask.png",)"
            R"("references":["/r1.png","/r2.png"],"controls":{"Zeta":"1","camera":"eye","time":"dusk"},)"
            R"("style":"nordic","creativity":0.35,"aspectRatio":"16:9","resolution":"hd","quality":"balanced",)"
            R"("numOutputs":2,"seed":9007199254740993,"model":"m","outputDir":"/out","name":"hall","mode":"photo",)"
            R"("colourLocks":["wall=#ffffff"],"systemFile":"/sys.txt","systemText":"be exact","temperature":1e-7})");
}

TEST_F(JobJSONTest, MinimalJobSidecar) {
  Job job;
  job.ID = "0123456789";
  job.Status = JobStatus::kQueued;
  job.Task = gemini::Task::kTextToImage;
  job.Spec.Task = "text_to_image";
  job.Spec.Prompt = "a chair";
  job.CreatedAt = At();
  // Submitted prompt, verbatim, cost, output dir and creation time are written even when empty or
  // zero. The studio mode is omitted because its text is empty. Nesting adds two spaces per level,
  // and nothing follows the closing brace.
  EXPECT_EQ(SidecarText(job),
            "{\n"
            "  \"id\": \"0123456789\",\n"
            "  \"status\": \"queued\",\n"
            "  \"task\": \"text_to_image\",\n"
            "  \"spec\": {\n"
            "    \"task\": \"text_to_image\",\n"
            "    \"prompt\": \"a chair\"\n"
            "  },\n"
            "  \"submittedPrompt\": \"\",\n"
            "  \"verbatim\": false,\n"
            "  \"costUsd\": 0,\n"
            "  \"outputDir\": \"\",\n"
            "  \"createdAt\": \"2025-03-04T05:06:07Z\"\n"
            "}");
}

TEST_F(JobJSONTest, FullJobSidecar) {
  Job job;
  job.ID = "abcdef0123";
  job.Status = JobStatus::kCompleted;
  job.Task = gemini::Task::kSketchToRender;
  job.Spec.Task = "sketch_to_render";
  job.Spec.Prompt = "loft & <light>";
  job.Mode = JobMode::kPhoto;
  job.SystemPrompt = "sys";
  job.SubmittedPrompt = "composed";
  job.EffectivePrompt = "sent";
  job.Verbatim = true;
  job.PreferredModel = "gemini-a";
  job.ProviderPlan = {"gemini-a", "gemini-a@vertex"};
  job.Provider = "gemini-a@vertex";
  job.Model = "gemini-a";
  job.ImageSize = "2K";
  job.Temperature = 0.7;
  job.CostUSD = 0.134;
  // The second attempt has empty error fields, so its JSON below stops after "outcome".
  job.Attempts = {{"gemini-a", AttemptOutcome::kRetryable, "rate_limit", "[gemini-a] slow down"},
                  {"gemini-a@vertex", AttemptOutcome::kSuccess, "", ""}};
  job.Outputs = {{"/out/a.png", "image/png", 1024, 768, 123456}};
  job.Notes = {"note one"};
  job.OutputDir = "/out";
  job.SidecarPath = "/out/a.json";
  job.CreatedAt = At(500'000'000);
  job.StartedAt = At(1'250'000'000);
  // The fraction is trimmed to its significant digits: 500 ms prints .5, 1.25 s prints .25, and 61
  // s plus 1 ns prints .000000001.
  job.FinishedAt = At(61'000'000'001);
  // The inputs table is sorted by key, so "input" is written before "reference1".
  job.Inputs = {{"reference1", "/r.png"}, {"input", "/in.png"}};
  EXPECT_EQ(SidecarText(job),
            "{\n"
            "  \"id\": \"abcdef0123\",\n"
            "  \"status\": \"completed\",\n"
            "  \"task\": \"sketch_to_render\",\n"
            "  \"spec\": {\n"
            "    \"task\": \"sketch_to_render\",\n"
            "    \"prompt\": \"loft \\u0026 \\u003clight\\u003e\"\n"
            "  },\n"
            "  \"mode\": \"photo\",\n"
            "  \"systemPrompt\": \"sys\",\n"
            "  \"submittedPrompt\": \"composed\",\n"
            "  \"effectivePrompt\": \"sent\",\n"
            "  \"verbatim\": true,\n"
            "  \"preferredModel\": \"gemini-a\",\n"
            "  \"providerPlan\": [\n"
            "    \"gemini-a\",\n"
            "    \"gemini-a@vertex\"\n"
            "  ],\n"
            "  \"provider\": \"gemini-a@vertex\",\n"
            "  \"model\": \"gemini-a\",\n"
            "  \"imageSize\": \"2K\",\n"
            "  \"temperature\": 0.7,\n"
            "  \"costUsd\": 0.134,\n"
            "  \"attempts\": [\n"
            "    {\n"
            "      \"provider\": \"gemini-a\",\n"
            "      \"outcome\": \"retryable\",\n"
            "      \"errorCode\": \"rate_limit\",\n"
            "      \"error\": \"[gemini-a] slow down\"\n"
            "    },\n"
            "    {\n"
            "      \"provider\": \"gemini-a@vertex\",\n"
            "      \"outcome\": \"success\"\n"
            "    }\n"
            "  ],\n"
            "  \"outputs\": [\n"
            "    {\n"
            "      \"path\": \"/out/a.png\",\n"
            "      \"mimeType\": \"image/png\",\n"
            "      \"width\": 1024,\n"
            "      \"height\": 768,\n"
            "      \"bytes\": 123456\n"
            "    }\n"
            "  ],\n"
            "  \"notes\": [\n"
            "    \"note one\"\n"
            "  ],\n"
            "  \"outputDir\": \"/out\",\n"
            "  \"sidecarPath\": \"/out/a.json\",\n"
            "  \"createdAt\": \"2025-03-04T05:06:07.5Z\",\n"
            "  \"startedAt\": \"2025-03-04T05:06:08.25Z\",\n"
            "  \"finishedAt\": \"2025-03-04T05:07:08.000000001Z\",\n"
            "  \"inputs\": {\n"
            "    \"input\": \"/in.png\",\n"
            "    \"reference1\": \"/r.png\"\n"
            "  }\n"
            "}");
}

// Old jobs are read back from their sidecars: every field must survive.
TEST_F(JobJSONTest, SidecarReadsBackIntoTheSameJob) {
  Job job;
  job.ID = "abcdef0123";
  job.Status = JobStatus::kFailed;
  job.Task = gemini::Task::kInpaint;
  job.Spec = {.Task = "inpaint",
              .Prompt = "a <sofa> & lamp",
              .Input = "/in.png",
              .Mask = "/m.png",
              .References = {"/r1.png"},
              .Controls = {{"time", "dusk"}},
              .Style = "nordic",
              .Creativity = 0,
              .AspectRatio = "16:9",
              .Resolution = "hd",
              .Quality = "fast",
              .NumOutputs = 3,
              .Seed = 9007199254740993,
              .Model = "m",
              .OutputDir = "/out",
              .Name = "hall",
              .Mode = "photo",
              .ColourLocks = {"wall=#fff"},
              .SystemFile = "/s.txt",
              .SystemText = "exact",
              .Temperature = 1.5};
  job.Mode = JobMode::kPhoto;
  job.SystemPrompt = "sys";
  job.SubmittedPrompt = "composed";
  job.EffectivePrompt = "sent";
  job.Verbatim = true;
  job.PreferredModel = "gemini-a";
  job.ProviderPlan = {"gemini-a", "gemini-a@vertex"};
  job.Provider = "gemini-a@vertex";
  job.Model = "gemini-a";
  job.ImageSize = "4K";
  job.Temperature = 0.7;
  job.CostUSD = 0.303;
  job.Attempts = {{"gemini-a", AttemptOutcome::kTerminal, "interrupted", "stopped"}};
  // A non-image output with zero sizes must still read back, because a known output always writes
  // its width, height and bytes.
  job.Outputs = {{"/out/a.png", "image/png", 1024, 768, 123456}, {"/out/b.bin", "video/mp4", 0, 0, 7}};
  job.Notes = {"one", "two"};
  job.Error = "interrupted by shutdown";
  job.ErrorCode = "interrupted";
  job.OutputDir = "/out";
  job.SidecarPath = "/out/a.json";
  job.CreatedAt = At(500'000'000);
  job.StartedAt = At(1'250'000'000);
  job.FinishedAt = At(61'000'000'001);
  job.Inputs = {{"reference1", "/r1.png"}, {"input", "/in.png"}};

  // Comparing the reparsed job's sidecar text with the original catches any field the reader drops
  // or changes.
  auto back = ParseSidecar(SidecarText(job));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(SidecarText(*back), SidecarText(job));
  // The seed is compared directly because it lies beyond a double's exact range: read through a
  // double, it would land on a neighbouring integer.
  EXPECT_EQ(back->Spec.Seed, job.Spec.Seed);
  EXPECT_EQ(back->FinishedAt, job.FinishedAt);

  // These are refused in turn: an array, an id that is a number, a width that is text, a time that
  // can't be read, and JSON cut off before its closing brace.
  for (const char* bad : {"[]", "{\"id\": 5}", "{\"outputs\": [{\"width\": \"wide\"}]}",
                          "{\"createdAt\": \"yesterday\"}", "{\"id\": \"x\""}) {
    EXPECT_FALSE(ParseSidecar(bad)) << bad;
  }
}

TEST_F(JobJSONTest, NamesOutsideTheirRegistryAreRefused) {
  // Names are case-sensitive in every registry: "Relight" and "Photo" fail even though their
  // lowercase forms are valid.
  const std::pair<const char*, const char*> sidecars[] = {
      {R"({"status":"paused"})", R"(sidecar: status "paused" is unknown)"},
      {R"({"task":"upscale"})", R"(sidecar: task "upscale" is unknown)"},
      {R"({"task":"Relight"})", R"(sidecar: task "Relight" is unknown)"},
      {R"({"attempts":[{"outcome":"maybe"}]})", R"(sidecar: outcome "maybe" is unknown)"},
      {R"({"mode":"Photo"})", R"(sidecar: mode "Photo" is unknown)"},
  };
  for (const auto& [text, message] : sidecars) {
    auto job = ParseSidecar(text);
    ASSERT_FALSE(job) << text;
    EXPECT_EQ(job.error().Message(), message);
  }
  // The history reader words its refusals differently from the sidecar reader, and each message is
  // pinned exactly.
  const std::pair<const char*, const char*> lines[] = {
      {R"({"id":"x","status":"paused","task":"relight","createdAt":"2025-03-04T05:06:07Z"})",
       R"(history entry: status "paused" is not a job status)"},
      {R"({"id":"x","status":"failed","task":"edit_relight","createdAt":"2025-03-04T05:06:07Z"})",
       R"(history entry: task "edit_relight" is not a task)"},
  };
  for (const auto& [line, message] : lines) {
    auto entry = ParseHistoryLine(line);
    ASSERT_FALSE(entry) << line;
    EXPECT_EQ(entry.error().Message(), message);
  }
}

// A line without these used to be listed with a made-up status ("queued"),
// task or time.
TEST_F(JobJSONTest, HistoryLineNeedsItsIdentity) {
  // A null status counts the same as a missing one. The last line is a valid line except for a
  // cost that overflows a double; only its failure is checked.
  const std::pair<const char*, const char*> lines[] = {
      {R"({"status":"failed","task":"relight","createdAt":"2025-03-04T05:06:07Z"})", "history entry: no id"},
      {R"({"id":"x","task":"relight","createdAt":"2025-03-04T05:06:07Z"})", "history entry: no status"},
      {R"({"id":"x","status":null,"task":"relight","createdAt":"2025-03-04T05:06:07Z"})", "history entry: no status"},
      {R"({"id":"x","status":"failed","createdAt":"2025-03-04T05:06:07Z"})", "history entry: no task"},
      {R"({"id":"x","status":"failed","task":"relight"})", "history entry: no createdAt"},
      {R"({"id":"x","status":"failed","task":"relight","createdAt":"2024-13-45T99:00:00Z"})",
       "history entry: createdAt is not an RFC 3339 time"},
      {R"({"id":"x","status":"failed","task":"relight","createdAt":"2025-03-04T05:06:07Z","costUsd":-1e400})", ""},
  };
  for (const auto& [line, message] : lines) {
    auto entry = ParseHistoryLine(line);
    ASSERT_FALSE(entry) << line;
    // An empty expected message means that only the refusal itself is checked.
    if (*message != '\0') {
      EXPECT_EQ(entry.error().Message(), message);
    }
  }
}

// Numbers that don't fit their field used to be narrowed silently (a width
// of 1e30 was undefined, 4294967297 outputs became 1).
TEST_F(JobJSONTest, SidecarNumbersMustFitTheirField) {
  // 4294967297 is 2³² + 1, which would keep only its low 32 bits, 1, if it were narrowed. The
  // width 1e30 is reported as "not an integer" and printed as 1e+30. Negative widths, counts and
  // sizes are refused, but a negative seed is not.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"spec":{"numOutputs":4294967297}})", "sidecar: numOutputs 4294967297 is out of range"},
      {R"({"spec":{"numOutputs":-1}})", "sidecar: numOutputs -1 is out of range"},
      {R"({"spec":{"numOutputs":2.5}})", "sidecar: numOutputs 2.5 is not an integer"},
      {R"({"spec":{"seed":9223372036854775808}})", "sidecar: seed 9223372036854775808 is out of range"},
      {R"({"outputs":[{"width":1e30}]})", "sidecar: width 1e+30 is not an integer"},
      {R"({"outputs":[{"width":-2147483648}]})", "sidecar: width -2147483648 is out of range"},
      {R"({"outputs":[{"height":2147483648}]})", "sidecar: height 2147483648 is out of range"},
      {R"({"outputs":[{"bytes":-1}]})", "sidecar: bytes -1 is out of range"},
  };
  for (const auto& [text, message] : bad) {
    auto job = ParseSidecar(text);
    ASSERT_FALSE(job) << text;
    EXPECT_EQ(job.error().Message(), message);
  }
  // The limits themselves read.
  auto edge = ParseSidecar(R"({"spec":{"numOutputs":2147483647,"seed":-9223372036854775808,"creativity":0},)"
                           R"("outputs":[{"width":2147483647,"height":0,"bytes":9223372036854775807}],"costUsd":5})");
  // Each largest value is accepted, as are a height of 0, the most negative seed and an integer
  // cost.
  ASSERT_TRUE(edge) << edge.error().Message();
  EXPECT_EQ(edge->Spec.NumOutputs, 2147483647);
  EXPECT_EQ(edge->Spec.Seed, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(edge->Outputs[0].Width, 2147483647);
  EXPECT_EQ(edge->Outputs[0].Bytes, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(edge->CostUSD, 5);
}

// A record rebuilt from a history line knows its outputs by path only.
TEST_F(JobJSONTest, RebuiltRecordIsPartialWithoutInventedSizes) {
  HistoryEntry e;
  e.ID = "a1b2c3d4e5";
  e.Status = JobStatus::kCompleted;
  e.Outputs = {"/o/a.png"};
  Job job = JobOfHistoryEntry(e);
  EXPECT_TRUE(job.Partial);
  ASSERT_EQ(job.Outputs.size(), 1u);
  // An output known only by its path writes its path alone, with no zero sizes standing in for the
  // unknown ones.
  EXPECT_EQ(platform::WriteJSON(ToJSON(job.Outputs[0])), R"({"path":"/o/a.png"})");
  EXPECT_NE(SidecarText(job).find("\"partial\": true"), std::string::npos);
  job.Partial = false;
  // The "partial" key disappears entirely once the flag is cleared.
  EXPECT_EQ(SidecarText(job).find("partial"), std::string::npos) << "written only when set";
}

// A known output writes its sizes even when all of them are zero, unlike the path-only output
// above.
TEST_F(JobJSONTest, OutputWritesZeroSizes) {
  EXPECT_EQ(platform::WriteJSON(ToJSON(Output{"/x.bin", "application/octet-stream", 0, 0, 0})),
            R"({"path":"/x.bin","mimeType":"application/octet-stream","width":0,"height":0,"bytes":0})");
}

TEST_F(JobJSONTest, FailedJobHistoryLine) {
  Job job;
  job.ID = "00ff00ff00";
  job.Status = JobStatus::kFailed;
  job.Task = gemini::Task::kRelight;
  job.Spec.Prompt = "brief <b> & c";
  job.SubmittedPrompt = "composed prompt is not the history prompt";
  job.Error = "all providers failed";
  job.ErrorCode = std::string(kErrorCodeUnknown);
  job.CreatedAt = At(120'000);
  // The history prompt is the spec's brief, not SubmittedPrompt. Empty model, outputs and sidecar
  // path are left out, a zero cost is kept, and the error code isn't part of the line. 120000 ns
  // prints as .00012.
  EXPECT_EQ(HistoryLine(HistoryEntryOf(job)),
            R"({"id":"00ff00ff00","status":"failed","task":"relight","createdAt":"2025-03-04T05:06:07.00012Z",)"
            R"("costUsd":0,"error":"all providers failed","prompt":"brief \u003cb\u003e \u0026 c"})"
            "\n");
}

TEST_F(JobJSONTest, CompletedJobHistoryEntryListsOutputPaths) {
  Job job;
  job.ID = "1111111111";
  job.Status = JobStatus::kCompleted;
  job.Task = gemini::Task::kTextToImage;
  job.Model = "m";
  job.CostUSD = 0.039;
  job.Outputs = {{"/o/1.png", "image/png", 1, 1, 1}, {"/o/2.png", "image/png", 1, 1, 1}};
  job.SidecarPath = "/o/x.json";
  job.CreatedAt = At();
  // The line lists only output paths, in image order, and writes an empty brief as "prompt":"".
  EXPECT_EQ(HistoryLine(HistoryEntryOf(job)),
            R"({"id":"1111111111","status":"completed","task":"text_to_image","createdAt":"2025-03-04T05:06:07Z",)"
            R"("model":"m","costUsd":0.039,"outputs":["/o/1.png","/o/2.png"],"sidecarPath":"/o/x.json","prompt":""})"
            "\n");
}

TEST_F(JobJSONTest, InvalidUTF8IsReplacedNotFatal) {
  HistoryEntry e;
  e.ID = "a1b2c3d4e5";
  e.Prompt = std::string("a\xff\xfe") + "b";
  std::string line = HistoryLine(e);
  // Each invalid byte becomes its own U+FFFD, so the two bytes give two replacements rather than a
  // failure.
  EXPECT_NE(line.find(R"("prompt":"a\ufffd\ufffdb")"), std::string::npos) << line;
  auto back = ParseHistoryLine(line);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  // Each replacement reads back as the three UTF-8 bytes of U+FFFD, so the text that returns
  // differs from the bytes that went in.
  EXPECT_EQ(back->Prompt,
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
}

TEST_F(JobJSONTest, HistoryLineRoundTrips) {
  HistoryEntry e;
  e.ID = "a1b2c3d4e5";
  e.Status = JobStatus::kCompleted;
  e.Task = gemini::Task::kPanorama360;
  e.CreatedAt = At(123'456'789);
  e.Model = "gemini-b";
  // The sum is 0.30000000000000004, which loses its last digit if printed with fewer than 17
  // significant digits.
  e.CostUSD = 0.1 + 0.2;  // needs all 17 digits to read back
  e.Outputs = {"/o/a & b.png"};
  e.SidecarPath = "/o/s.json";
  e.Error = "";
  e.Prompt = "line one\nline \"two\" <&>";

  // The zones include one with a half-hour offset, so any local-time conversion in writing or
  // reading the time would shift CreatedAt and fail.
  for (const char* tz : {"UTC0", "ICT-7", "NST+3:30"}) {
    SetTZ(tz);
    auto back = ParseHistoryLine(HistoryLine(e));
    ASSERT_TRUE(back.has_value()) << tz << ": " << back.error().Message();
    EXPECT_EQ(back->ID, e.ID);
    EXPECT_EQ(back->Status, e.Status);
    EXPECT_EQ(back->Task, e.Task);
    EXPECT_EQ(back->CreatedAt, e.CreatedAt) << tz;
    EXPECT_EQ(back->Model, e.Model);
    EXPECT_EQ(back->CostUSD, e.CostUSD);
    EXPECT_EQ(back->Outputs, e.Outputs);
    EXPECT_EQ(back->SidecarPath, e.SidecarPath);
    EXPECT_EQ(back->Error, e.Error);
    EXPECT_EQ(back->Prompt, e.Prompt);
  }
}

TEST_F(JobJSONTest, ParseHistoryLineIsLenientAboutKeys) {
  // Unknown keys, missing optional keys and nulls are accepted, as is an
  // integer cost.
  auto e = ParseHistoryLine(R"({"id":"x","status":"completed","task":"relight","createdAt":"1970-01-01T00:00:00Z",)"
                            R"("extra":{"a":[1]},"costUsd":2,"model":null,"outputs":null})");
  ASSERT_TRUE(e.has_value()) << e.error().Message();
  EXPECT_EQ(e->ID, "x");
  EXPECT_EQ(e->CostUSD, 2);
  EXPECT_EQ(e->Model, "");
  EXPECT_TRUE(e->Outputs.empty());
  // A creation time at the epoch reads back as a default TimePoint, so that value is not taken to
  // mean a missing time.
  EXPECT_EQ(e->CreatedAt, platform::TimePoint{});
}

TEST_F(JobJSONTest, ParseHistoryLineRejectsCorruptLines) {
  // Each one is a good line but for its last keys.
  const std::string good = R"({"id":"x","status":"completed","task":"relight","createdAt":"2025-03-04T05:06:07Z")";
  // The good prefix must parse on its own, so each failure below comes only from what the bad line
  // changes or adds.
  ASSERT_TRUE(ParseHistoryLine(good + "}"));
  const std::string bad[] = {
      "",
      "{",
      good + "} trailing",
      "[]",
      R"("text")",
      R"({"id":5,"status":"completed","task":"relight","createdAt":"2025-03-04T05:06:07Z"})",
      good + R"(,"prompt":["a"]})",
      R"({"id":"x","status":"completed","task":"relight","createdAt":"yesterday"})",
      R"({"id":"x","status":"completed","task":"relight","createdAt":12})",
      good + R"(,"costUsd":"0.1"})",
      good + R"(,"outputs":"/a.png"})",
      good + R"(,"outputs":["/a.png",3]})",
  };
  for (const std::string& line : bad) {
    auto e = ParseHistoryLine(line);
    EXPECT_FALSE(e.has_value()) << line;
    // error() is read only after a refusal, so a line that unexpectedly parses fails just the
    // check above and never reads an error that isn't there.
    if (!e) {
      EXPECT_TRUE(e.error().Message().starts_with("history entry")) << e.error().Message();
    }
  }
}

TEST_F(JobJSONTest, PrinterFormLeavesHTMLCharacters) {
  JobSpec spec;
  spec.Prompt = "a & b";
  // An indent alone adds no escaping, so the & stays raw in this form.
  std::string printed = platform::WriteJSON(ToJSON(spec), {.indent = 2});
  EXPECT_NE(printed.find("\"a & b\""), std::string::npos) << printed;
}

}  // namespace
}  // namespace velmor::engine
