/*
 * Exercises the engine's public behaviour against a fake Gemini server. The tests cover which
 * providers start from the configuration and what warnings come with them, and how a job ends on
 * success, on rate limits and on other failures. They also check what files a job leaves (outputs,
 * sidecar, history line) when folders can't be written, and how Submit and Preview treat specs
 * before anything runs. Each test builds its engine through the fixture's NewEngine; where a job
 * runs, RunToEnd hands back its final copy, which is then compared with the files on disk and the
 * captured log.
 */
#include "render/internal/engine/engine.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs/file.h"
#include "render/internal/engine/engine_test_fixture.h"
#include "render/internal/engine/router.h"

namespace velmor::engine {
namespace {

using namespace testing;

// With the API key cleared and no Vertex project set, New must fail rather than build an engine
// with no providers; the message points at the env file inside the test folder.
TEST_F(EngineTest, NoProviderMeansNoEngine) {
  cfg.GeminiAPIKey = "";
  auto e = Engine::New(platform::Context::Background(), log.logger, cfg);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(),
            "no AI providers configured: set GEMINI_API_KEY, or GCP_PROJECT_ID with VERTEX_CREDENTIALS_PATH, in " +
                dir / "velmor.env");
}

// An empty base URL is enough here, because only the router's setup is inspected and no job runs.
TEST_F(EngineTest, ApiKeyOnlyGivesThreePrimaries) {
  auto e = NewEngine("");
  Strings ids;
  for (const auto& p : e->Router().Providers()) {
    ids.push_back(p->ID());
    EXPECT_EQ(gemini::ToText(p->Mode()), "api-key");
    EXPECT_EQ(p->BackupFor(), "");
  }
  EXPECT_EQ(ids, (Strings{"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"}));
  EXPECT_EQ(e->Router().MaxAttempts(), 3);
  EXPECT_TRUE(e->Warnings().empty());
}

// Missing credentials don't stop start-up: the warning is returned by Warnings and logged with the
// "[engine] warning: " prefix, and the three API-key providers remain, none marked as a backup.
TEST_F(EngineTest, MissingVertexCredentialsIsAWarning) {
  cfg.GCPProjectID = "proj";
  cfg.VertexCredentialsPath = dir / "missing-sa.json";
  auto e = NewEngine("");
  const std::string warning = "GCP_PROJECT_ID is set but the Vertex credentials file " + dir / "missing-sa.json" +
                              " does not exist; Vertex AI disabled";
  EXPECT_EQ(e->Warnings(), Strings{warning});
  EXPECT_TRUE(log.Contains("[engine] warning: " + warning));
  ASSERT_EQ(e->Router().Providers().size(), 3u);
  for (const auto& p : e->Router().Providers()) EXPECT_EQ(p->BackupFor(), "");
}

// With both backends, the three Vertex AI providers come first, each followed later by an
// "@api-key" twin whose BackupFor names it; the attempt limit rises from 3 to 5.
TEST_F(EngineTest, VertexAndApiKeyGiveSixProviders) {
  ::velmor::testing::FakeGemini fake;
  std::ofstream(dir / "sa.json") << fake.ServiceAccountJSON("proj");
  cfg.GCPProjectID = "proj";
  cfg.VertexCredentialsPath = dir / "sa.json";
  auto e = NewEngine("");
  Strings ids, modes, backups;
  for (const auto& p : e->Router().Providers()) {
    ids.push_back(p->ID());
    modes.push_back(std::string(gemini::ToText(p->Mode())));
    backups.push_back(p->BackupFor());
  }
  EXPECT_EQ(
      ids, (Strings{"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image",
                    "gemini-2.5-flash-image@api-key", "gemini-3.1-flash-image@api-key", "gemini-3-pro-image@api-key"}));
  EXPECT_EQ(modes, (Strings{"vertex-ai", "vertex-ai", "vertex-ai", "api-key", "api-key", "api-key"}));
  EXPECT_EQ(backups, (Strings{"", "", "", "gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"}));
  EXPECT_EQ(e->Router().MaxAttempts(), 5);
  EXPECT_TRUE(e->Warnings().empty());

  // Vertex AI alone is enough to build an engine.
  cfg.GeminiAPIKey = "";
  EXPECT_EQ(NewEngine("")->Router().Providers().size(), 3u);
}

// A credentials file of the "authorized_user" type exists but can't be used, so Vertex AI is
// dropped with a single warning and only the three API-key providers stay.
TEST_F(EngineTest, UnusableVertexCredentialsDisableVertex) {
  std::ofstream(dir / "user.json") << R"({"type": "authorized_user", "client_id": "x"})";
  cfg.GCPProjectID = "proj";
  cfg.VertexCredentialsPath = dir / "user.json";
  auto e = NewEngine("");
  ASSERT_EQ(e->Warnings().size(), 1u);
  EXPECT_TRUE(e->Warnings()[0].starts_with("Vertex AI disabled: ")) << e->Warnings()[0];
  EXPECT_EQ(e->Router().Providers().size(), 3u);
}

TEST_F(EngineTest, CompletedJobWritesFilesSidecarAndHistory) {
  std::string png = testing::TestImage(40, 30);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  JobSpec s = Spec();
  // The name "../P2 cam1" must end up as the "P2_cam1" file prefix inside the configured output
  // folder, never as a path that leaves it.
  s.Name = "../P2 cam1";
  s.NumOutputs = 2;
  Job job = RunToEnd(*e, s);

  EXPECT_EQ(ToText(job.Status), "completed");
  EXPECT_EQ(job.Provider, "gemini-3.1-flash-image");
  EXPECT_EQ(job.Model, "gemini-3.1-flash-image");
  EXPECT_EQ(job.ImageSize, "2K");
  EXPECT_GT(job.CostUSD, 0);
  EXPECT_FALSE(job.EffectivePrompt.empty());
  ASSERT_TRUE(job.StartedAt && job.FinishedAt);
  ASSERT_EQ(job.Attempts.size(), 1u);
  EXPECT_EQ(ToText(job.Attempts[0].Outcome), "success");
  // Output files are numbered from 1 after the job id, and the sidecar shares the same prefix with
  // a .json extension.
  const std::string prefix = dir / "shots/velmor/P2_cam1-" + job.ID;
  ASSERT_EQ(job.Outputs.size(), 2u);
  EXPECT_EQ(job.Outputs[0].Path, prefix + "-1.png");
  EXPECT_EQ(job.Outputs[1].Path, prefix + "-2.png");
  EXPECT_EQ(job.Outputs[1].Width, 40);
  EXPECT_EQ(job.SidecarPath, prefix + ".json");
  EXPECT_TRUE(log.Contains("[engine] job " + job.ID + " completed ()"));

  auto sidecar = platform::fs::ReadFile(job.SidecarPath);
  ASSERT_TRUE(sidecar);
  EXPECT_EQ(*sidecar, SidecarText(job));
  EXPECT_NE(sidecar->find("\\u0026 shadows"), std::string::npos);

  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  // ReadLines drops the trailing newline that HistoryLine includes, hence the added "\n".
  EXPECT_EQ(lines[0] + "\n", HistoryLine(HistoryEntryOf(job)));

  // The API key is never stored.
  EXPECT_EQ(sidecar->find("test-key-secret"), std::string::npos);
  EXPECT_EQ(lines[0].find("test-key-secret"), std::string::npos);
}

// Every call answers 429, so each pass fails on all three providers; the job then retries whole
// passes after its configured delays.
TEST_F(EngineTest, RateLimitedJobMakesFourPassesThenFails) {
  FakeGemini fake([](const std::string&, int) { return Reply{429, testing::ErrorReply("slow down")}; });
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());

  EXPECT_EQ(ToText(job.Status), "failed");
  EXPECT_EQ(job.ErrorCode, "rate_limit");
  EXPECT_EQ(job.Error, "[gemini-3-pro-image] rate limited: slow down");
  EXPECT_EQ(job.Notes, (Strings{"rate limited, retry 1/3 after 10ms", "rate limited, retry 2/3 after 20ms",
                                "rate limited, retry 3/3 after 30ms"}));
  // 1 pass plus 3 retries = 4 passes, times 3 providers = 12 attempts; the error names the last
  // provider tried, gemini-3-pro-image. A failed job still gets a sidecar and one history line.
  EXPECT_EQ(job.Attempts.size(), 12u);  // four passes over three providers
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(log.Contains(fmt::format("[engine] job {} rate limited, retry {}/3 in {}0ms", job.ID, i, i)));
  }
  EXPECT_TRUE(job.Outputs.empty());
  EXPECT_FALSE(job.SidecarPath.empty());
  EXPECT_EQ(ReadLines(cfg.HistoryFile).size(), 1u);
}

// Shows that provider-level repeats are not counted as attempts: the fake sees 3 providers × 3
// calls = 9 limited calls in the first pass, yet the job records only one attempt per provider.
TEST_F(EngineTest, RateLimitCleared) {
  std::string png = testing::TestImage(16, 16);
  std::atomic<int> calls = 0;
  FakeGemini fake([&](const std::string&, int) {
    // The first pass's three providers, each with its two quick repeats, are limited.
    return ++calls <= 9 ? Reply{429, testing::ErrorReply("later")} : Reply{200, testing::ImageReply(png)};
  });
  auto e = NewEngine(fake.BaseURL());
  JobSpec s = Spec();
  s.Resolution = "std";  // no size note
  Job job = RunToEnd(*e, s);
  EXPECT_EQ(ToText(job.Status), "completed") << job.Error;
  EXPECT_EQ(job.Notes, Strings{"rate limited, retry 1/3 after 10ms"});
  // 3 limited attempts in pass one plus 1 success in pass two = 4, with a single retry note.
  ASSERT_EQ(job.Attempts.size(), 4u);
  EXPECT_EQ(ToText(job.Attempts.back().Outcome), "success");
}

// A 500 reply maps to "provider_down", which is not retried at job level: one pass of three
// attempts and no notes.
TEST_F(EngineTest, OtherFailureEndsAfterOnePass) {
  FakeGemini fake([](const std::string&, int) { return Reply{500, testing::ErrorReply("boom")}; });
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());
  EXPECT_EQ(ToText(job.Status), "failed");
  EXPECT_EQ(job.ErrorCode, "provider_down");
  EXPECT_EQ(job.Attempts.size(), 3u);
  EXPECT_TRUE(job.Notes.empty());
  EXPECT_TRUE(log.Contains("[engine] job " + job.ID + " failed ([gemini-3-pro-image] upstream down: boom)"));
}

// Checks the sizes of the files written against the target of each resolution setting, and the
// size name sent to the model.
TEST_F(EngineTest, OutputSizeAgainstTheTarget) {
  struct Case {
    std::string resolution;
    int width, height, wantWidth, wantHeight;
    bool note;
  };
  // qhd: 2816×1536 is scaled to width 2048, height 1536×2048/2816 = 1117.09, stored as 1117. uhd:
  // a 2048×1152 reply is kept as it is, with one note. std: asks for no size name and keeps the
  // reply unchanged.
  const Case cases[] = {
      {"uhd", 2048, 1152, 2048, 1152, true},
      {"qhd", 2816, 1536, 2048, 1117, false},
      {"std", 2816, 1536, 2816, 1536, false},
  };
  for (const auto& c : cases) {
    std::string png = testing::TestImage(c.width, c.height);
    FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
    auto e = NewEngine(fake.BaseURL());
    JobSpec s = Spec();
    s.Resolution = c.resolution;
    Job job = RunToEnd(*e, s);
    ASSERT_EQ(ToText(job.Status), "completed") << c.resolution << ": " << job.Error;
    ASSERT_EQ(job.Outputs.size(), 1u);
    EXPECT_EQ(job.Outputs[0].Width, c.wantWidth) << c.resolution;
    EXPECT_EQ(job.Outputs[0].Height, c.wantHeight) << c.resolution;
    EXPECT_EQ(job.Notes.size(), c.note ? 1u : 0u) << c.resolution;
    EXPECT_EQ(job.ImageSize, c.resolution == "std" ? "" : c.resolution == "uhd" ? "4K" : "2K");
  }
}

// A regular file named "blocker" makes creating the output folder fail; the job fails with
// "write_failed", keeps no sidecar path, and its error still reaches the history line.
TEST_F(EngineTest, UnwritableFolderFailsWithHistoryButNoSidecar) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  ASSERT_TRUE(platform::fs::WriteFile(dir / "blocker", "x", 0644));
  JobSpec s = Spec();
  s.OutputDir = dir / "blocker/renders";
  Job job = RunToEnd(*e, s);
  EXPECT_EQ(ToText(job.Status), "failed");
  EXPECT_EQ(job.ErrorCode, "write_failed");
  EXPECT_EQ(job.Error, "mkdir " + dir / "blocker" + ": not a directory");
  EXPECT_EQ(job.SidecarPath, "");
  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  auto entry = ParseHistoryLine(lines[0]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Error, job.Error);
  EXPECT_EQ(ToText(entry->Status), "failed");
  EXPECT_TRUE(
      log.Contains("[engine] job " + job.ID + " sidecar not written: mkdir " + dir / "blocker" + ": not a directory"));
}

// The history folder can't be created, yet the job still completes and its sidecar is written;
// only a log line records the lost history entry.
TEST_F(EngineTest, HistoryFolderThatCannotBeMadeStillLeavesASidecar) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  ASSERT_TRUE(platform::fs::WriteFile(dir / "blocker", "x", 0644));
  cfg.HistoryFile = dir / "blocker/history.jsonl";
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());
  EXPECT_EQ(ToText(job.Status), "completed");
  EXPECT_TRUE(platform::fs::ReadFile(job.SidecarPath));
  EXPECT_TRUE(
      log.Contains("[engine] job " + job.ID + " history not appended: mkdir " + dir / "blocker" + ": not a directory"));
}

// A folder sits at the history file's path, so appending fails with "is a directory"; Recent then
// logs the read failure and still lists this run's job from memory.
TEST_F(EngineTest, HistoryFileThatCannotBeAppendedIsLoggedWithItsCause) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  std::filesystem::create_directories(cfg.HistoryFile);  // a folder where the file belongs
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());
  EXPECT_EQ(ToText(job.Status), "completed");
  EXPECT_TRUE(platform::fs::ReadFile(job.SidecarPath));
  EXPECT_TRUE(
      log.Contains("[engine] job " + job.ID + " history not appended: open " + cfg.HistoryFile + ": is a directory"));
  // Reading it back fails the same way: this run's jobs still list.
  auto recent = e->Recent(5);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].ID, job.ID);
  EXPECT_TRUE(log.Contains("[engine] history not read: read " + cfg.HistoryFile + ": is a directory"));
}

// A spec with an unsupported task fails during preparation on the caller's thread, so no job is
// listed and no history file is created.
TEST_F(EngineTest, SubmitRejectsBadSpecsWithoutRegistering) {
  auto e = NewEngine("http://127.0.0.1:9");
  auto r = e->Submit(Spec("upscale"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("unsupported task \"upscale\""));
  EXPECT_TRUE(e->Recent(10).empty());
  EXPECT_FALSE(std::filesystem::exists(cfg.HistoryFile));
}

// Preview prepares the spec but registers no job and creates no output folder; a text_to_image
// spec with no input shows an empty "inputs" object.
TEST_F(EngineTest, PreviewPreparesWithoutRunning) {
  auto e = NewEngine("http://127.0.0.1:9");
  JobSpec s = Spec("text_to_image");
  s.Input = "";
  auto d = e->Preview(s);
  ASSERT_TRUE(d) << d.error().Message();
  // Input files are read during preparation, so a missing one fails Preview with an "input: read"
  // error naming the path.
  EXPECT_EQ((*d)["inputs"], platform::Json::object());
  EXPECT_TRUE(e->Recent(10).empty());
  EXPECT_FALSE(std::filesystem::exists(cfg.OutputDir));

  s = Spec();
  s.Input = dir / "missing.png";
  auto failed = e->Preview(s);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("input: read " + dir / "missing.png"));
}

}  // namespace
}  // namespace velmor::engine
