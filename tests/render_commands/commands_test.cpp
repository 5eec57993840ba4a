/*
 * Runs the velmor-render binary end to end as a child process and checks its exit status, the job
 * or report JSON it prints on standard output and the messages on standard error. StartProgram
 * forks and execs the binary with exactly the fixture's environment, with standard output and
 * error sent to files inside the test folder, Finish waits for it and reads both files back, and
 * RunProgram does both in turn; WaitForLog polls the error file so a test can act once the program
 * has logged a given line. MCPSession instead connects two pipes to `velmor-render mcp` and
 * exchanges JSON-RPC lines with it. Each test gets its own CommandsTest object and TempDir, and
 * FakeGemini stands in for the model endpoints.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "render/internal/engine/job.h"
#include "tests/fake_gemini/fake_gemini.h"
#include "tests/support/line_channel.h"
#include "tests/support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

// The signals that stop a command with its jobs' records, by name.
const std::map<std::string, int> kStopSignals = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

struct RunResult {
  // Holds the exit code, or -1 when the child did not exit normally, for example after a signal.
  int status = -1;
  std::string out, err;
};

// A missing or unreadable file reads as "", so the callers' find checks fail instead of throwing.
std::string Slurp(const std::string& path) { return platform::fs::ReadFile(path).value_or(""); }

// Starts the program in dir with exactly env as its environment, its output
// going to dir/.stdout and dir/.stderr; returns its process id.
pid_t StartProgram(const Strings& args, const std::map<std::string, std::string>& env, const std::string& dir) {
  const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
  // VELMOR_RENDER_BINARY is also the path given to execve, which does no PATH lookup, so it must
  // name the binary directly.
  std::vector<std::string> arg_store = {VELMOR_RENDER_BINARY};
  arg_store.insert(arg_store.end(), args.begin(), args.end());
  std::vector<std::string> env_store;
  for (const auto& [k, v] : env) env_store.push_back(k + "=" + v);
  // argv and envp hold pointers into arg_store and env_store, so neither vector may change once
  // the pointers have been taken.
  std::vector<char*> argv, envp;
  for (auto& a : arg_store) argv.push_back(a.data());
  for (auto& e : env_store) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  // Everything is prepared before fork, so the child only opens files, changes folder, duplicates
  // descriptors and execs.
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    // A setup failure exits with 127, the same status as a failed execve, so the test sees an exit
    // status instead of waiting forever.
    if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(127);
    // Standard input comes from /dev/null, so the program sees end of input on its first read.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits for a program that StartProgram started and collects what it wrote.
RunResult Finish(pid_t pid, const std::string& dir) {
  int wstatus = 0;
  // Blocks with no timeout until the child ends.
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = Slurp(dir + "/.stdout");
  r.err = Slurp(dir + "/.stderr");
  return r;
}

// Waits until the program's standard error holds text; false when the
// program ended first.
bool WaitForLog(pid_t pid, const std::string& dir, std::string_view text) {
  while (Slurp(dir + "/.stderr").find(text) == std::string::npos) {
    // waitpid with WNOHANG returns 0 while the child still runs; any other result, an exit or an
    // error, ends the wait with false.
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    // Checks every 10 ms by reading the whole error file again; there is no overall timeout.
    usleep(10000);
  }
  return true;
}

RunResult RunProgram(const Strings& args, const std::map<std::string, std::string>& env, const std::string& dir) {
  return Finish(StartProgram(args, env, dir), dir);
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME points at the test folder and VELMOR_ENV_FILE at a file no test creates, so no settings
    // from a real home folder or env file reach the program; history and outputs also go into the
    // test folder.
    env = {{"HOME", dir},
           {"VELMOR_ENV_FILE", dir + "/none.env"},
           {"VELMOR_HISTORY_FILE", dir + "/history.jsonl"},
           {"VELMOR_OUTPUT_DIR", dir + "/out"},
           {"VELMOR_FAST_RETRY", "1"}};
    // Six 32x24 PNGs for tests to pass as input and references; with e.png a test can give five
    // references.
    for (const char* name : {"cap.png", "a.png", "b.png", "c.png", "d.png", "e.png"}) {
      std::ofstream(dir + "/" + name, std::ios::binary) << velmor::testing::FakeGemini::PNG(32, 24);
    }
  }
  void Configure(const std::string& base) {
    // Tests that want no provider erase GEMINI_API_KEY instead of calling this.
    env["GEMINI_API_KEY"] = kKey;
    env["VELMOR_GEMINI_API_BASE"] = base;
  }

  // A model that takes every call and never answers it.
  void ConfigureNeverAnswering(velmor::testing::FakeGemini& fake) {
    velmor::testing::ScriptedAnswer never = velmor::testing::FakeGemini::Images({});
    // An empty image answer with Stall set, as the default for every call, so a render stays in
    // flight until the test ends it.
    never.Stall = true;
    fake.SetDefault(never);
    Configure(fake.BaseURL());
  }

  RunResult Run(const Strings& args) { return RunProgram(args, env, dir); }

  platform::Json Json(const RunResult& r) {
    // A parse failure is recorded as a non-fatal failure showing both outputs, and a null Json
    // comes back, so the following checks fail instead of crashing.
    auto parsed = platform::ParseJSON(r.out);
    EXPECT_TRUE(parsed) << r.out << r.err;
    return parsed ? *parsed : platform::Json();
  }

  // DoctorReports checks that this key never appears in any output.
  static constexpr const char* kKey = "AIzaTotallySecretKey123";
  test_support::TempDir temp{"velmor-cmd"};
  // Initialised from temp, which works only because temp is declared before dir.
  std::string dir = temp.Path();
  std::map<std::string, std::string> env;
};

TEST_F(CommandsTest, RenderWritesTheJobAndKeepsFlagOrder) {
  velmor::testing::FakeGemini fake;
  Configure(fake.BaseURL());
  std::ofstream(dir + "/locks.txt") << "# colours\n- cabinet=#112233\n";
  // Exercises flag parsing: "--prompt=" with two dashes, a repeated -control, repeated -ref, a
  // colours file together with -color, and a bare word "ignored" that the test expects to stop
  // flag parsing, so the later "-n 3" never applies.
  RunResult r = Run({"render",
                     "-mode",
                     "photo",
                     "-input",
                     "cap.png",
                     "--prompt=a <warm> & calm room",
                     "-control",
                     "style=modern",
                     "-control",
                     " style = minimal ",
                     "-ref",
                     "a.png",
                     "-ref",
                     "b.png",
                     "-seed",
                     "0",
                     "-colors-file",
                     "locks.txt",
                     "-color",
                     "wall=#fff",
                     "-name",
                     "shot",
                     "-n",
                     "2",
                     "ignored",
                     "-n",
                     "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  platform::Json job = Json(r);
  EXPECT_EQ(job["status"], "completed");
  const platform::Json& spec = job["spec"];
  // The later -control wins, with spaces around the key and value trimmed; references keep their
  // order, and the colours file's locks come before the -color ones.
  EXPECT_EQ(spec["controls"], (platform::Json{{"style", "minimal"}}));
  EXPECT_EQ(spec["references"], (platform::Json::array({"a.png", "b.png"})));
  EXPECT_EQ(spec["seed"], 0);
  EXPECT_EQ(spec["colourLocks"], (platform::Json::array({"cabinet=#112233", "wall=#fff"})));
  // 2, not 3: the "-n 3" after "ignored" is not read as a flag.
  EXPECT_EQ(spec["numOutputs"], 2);
  EXPECT_FALSE(spec.contains("creativity"));
  EXPECT_FALSE(spec.contains("temperature"));
  EXPECT_EQ(job["outputs"].size(), 2u);
  EXPECT_NE(r.out.find("a <warm> & calm room"), std::string::npos) << "stdout is not HTML-escaped";
  // The start line on standard error names the job id and the model.
  EXPECT_NE(r.err.find("job " + job["id"].get<std::string>() + " started (gemini-3.1-flash-image → "),
            std::string::npos)
      << r.err;
  // The sidecar named in the job already exists on disk when render returns.
  EXPECT_TRUE(std::filesystem::exists(job["sidecarPath"].get<std::string>()));
}

TEST_F(CommandsTest, RenderFailureStillPrintsTheJob) {
  velmor::testing::FakeGemini fake;
  // A 400 answer with message "nope" is expected to give errorCode invalid_input and exit status
  // 1, with the job still printed.
  fake.SetDefault(velmor::testing::FakeGemini::ErrorJSON(400, "nope"));
  Configure(fake.BaseURL());
  std::ofstream(dir + "/brief.txt") << "relight it\n";
  RunResult r = Run({"render", "-task", "relight", "-input", "cap.png", "-prompt-file", "brief.txt"});
  EXPECT_EQ(r.status, 1) << r.err;
  platform::Json job = Json(r);
  EXPECT_EQ(job["status"], "failed");
  EXPECT_EQ(job["errorCode"], "invalid_input");
  // The spec keeps the prompt file's text with its line feed, while submittedPrompt has it
  // trimmed; with no -seed the spec has no seed key.
  EXPECT_EQ(job["spec"]["prompt"], "relight it\n");
  EXPECT_EQ(job["submittedPrompt"], "relight it");
  EXPECT_FALSE(job["spec"].contains("seed"));
}

// Google's recorded answers through the render command, API key alone:
// outputs, codes, messages and how many calls each one costs.
TEST_F(CommandsTest, RenderWithGoogleAnswers) {
  using velmor::testing::FakeGemini;
  // Each case replays one recorded answer as the default. calls is how many requests the fake
  // should see: 1 for the success and the blocked candidates, 3 for the no-image and invalid-key
  // answers; error only has to appear somewhere in the job's error.
  struct Case {
    std::string file;
    int http_status;
    int status;
    std::string job_status, code;
    std::string error;  // part of the job's error
    std::size_t calls;
  } cases[] = {
      {"gemini3_thoughts_interim_images_then_final", 200, 0, "completed", "", "", 1},
      {"finish_image_safety", 200, 1, "failed", "content_policy",
       "Candidate blocked by Gemini: IMAGE_SAFETY: Unable to show the generated image.", 1},
      {"finish_spii", 200, 1, "failed", "content_policy", "Candidate blocked by Gemini: SPII", 1},
      {"finish_no_image", 200, 1, "failed", "unknown",
       "Gemini returned no image parts (finish reason NO_IMAGE: The model did not generate an image.", 3},
      {"http_400_api_key_invalid", 400, 1, "failed", "provider_down",
       "auth failed: API key not valid. Please pass a valid API key. (API_KEY_INVALID)", 3},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    fake.SetDefault(FakeGemini::Recorded(c.file, c.http_status));
    Configure(fake.BaseURL());
    RunResult r = Run({"render", "-task", "text_to_image", "-prompt", "a timber pavilion"});
    EXPECT_EQ(r.status, c.status) << c.file << "\n" << r.err;
    platform::Json job = Json(r);
    EXPECT_EQ(job["status"], c.job_status) << c.file;
    EXPECT_EQ(fake.RequestCount(), c.calls) << c.file;
    if (c.code.empty()) {
      ASSERT_EQ(job["outputs"].size(), 1u) << c.file;
      // In this recording only the final image is 4 pixels wide, so width 4 proves the interim
      // images were not taken.
      EXPECT_EQ(job["outputs"][0]["width"], 4) << c.file;  // the final image, not a draft
      continue;
    }
    EXPECT_EQ(job["errorCode"], c.code) << c.file;
    EXPECT_NE(job["error"].get<std::string>().find(c.error), std::string::npos) << c.file << ": " << job["error"];
  }
}

TEST_F(CommandsTest, SeedsFitThirtyTwoBitsAndDifferPerOutput) {
  velmor::testing::FakeGemini fake;
  Configure(fake.BaseURL());
  // One more than the largest 32-bit signed value; the program is expected to refuse it before any
  // request, so the fake sees none.
  RunResult too_big = Run({"render", "-prompt", "a chair", "-seed", "2147483648"});
  EXPECT_EQ(too_big.status, 1);
  EXPECT_NE(too_big.err.find("seed must be -2147483648..2147483647"), std::string::npos) << too_big.err;
  EXPECT_EQ(fake.RequestCount(), 0u);

  RunResult dry = Run({"prompt", "-task", "text_to_image", "-prompt", "a chair", "-seed", "2147483646", "-n", "3"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // The prompt command lists seeds without a model call: from 2147483646, three outputs get +0, +1
  // and then wrap to -2147483648.
  EXPECT_EQ(Json(dry)["seeds"], (platform::Json::array({2147483646, 2147483647, -2147483648})));

  RunResult four = Run({"render", "-task", "text_to_image", "-prompt", "a chair", "-seed", "5", "-n", "4"});
  ASSERT_EQ(four.status, 0) << four.err;
  platform::Json job = Json(four);
  EXPECT_EQ(job["spec"]["seed"], 5);
  EXPECT_EQ(job["outputs"].size(), 4u);
  // A multiset, because the four requests may arrive in any order; seed 5 with four outputs should
  // send 5, 6, 7 and 8.
  std::multiset<std::int64_t> sent;
  for (const auto& req : fake.Requests()) {
    // value() throws when a body is not JSON, which fails the test.
    sent.insert(platform::ParseJSON(req.Body).value()["generationConfig"]["seed"].get<std::int64_t>());
  }
  EXPECT_EQ(sent, (std::multiset<std::int64_t>{5, 6, 7, 8}));
}

// A gcloud user login named by GOOGLE_APPLICATION_CREDENTIALS renders
// through Vertex AI, billed to its quota project.
TEST_F(CommandsTest, RenderWithUserLoginCredentials) {
  velmor::testing::FakeGemini fake;
  // An authorized_user credential with quota project billing-proj; the test expects one token
  // request using the refresh_token grant, that project in the x-goog-user-project header and a
  // Vertex path under the global location.
  std::ofstream(dir + "/adc.json") << fake.AuthorizedUserJSON("billing-proj");
  env["GCP_PROJECT_ID"] = "proj";
  env["GOOGLE_APPLICATION_CREDENTIALS"] = dir + "/adc.json";
  env["VELMOR_VERTEX_API_BASE"] = fake.BaseURL();
  RunResult r = Run({"render", "-task", "text_to_image", "-prompt", "a chair"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json(r)["status"], "completed");
  ASSERT_EQ(fake.TokenRequests().size(), 1u);
  EXPECT_NE(fake.TokenRequests()[0].Body.find("grant_type=refresh_token"), std::string::npos);
  ASSERT_EQ(fake.RequestCount(), 1u);
  EXPECT_EQ(fake.Requests()[0].Header("x-goog-user-project"), "billing-proj");
  // rfind(prefix, 0) == 0 is a starts-with check.
  EXPECT_EQ(fake.Requests()[0].Path.rfind("/v1/projects/proj/locations/global/", 0), 0u);
}

TEST_F(CommandsTest, DoctorNamesCredentialTypesAndRegionalLocations) {
  velmor::testing::FakeGemini fake;
  env["GCP_PROJECT_ID"] = "proj";
  // An external_account credential is refused with a warning that lists the two supported types,
  // and Vertex AI is disabled.
  std::ofstream(dir + "/ext.json") << R"({"type":"external_account","audience":"//iam.googleapis.com/x"})";
  env["VERTEX_CREDENTIALS_PATH"] = dir + "/ext.json";
  env["GEMINI_API_KEY"] = kKey;
  platform::Json report = Json(Run({"doctor"}));
  EXPECT_EQ(report["warnings"],
            (platform::Json::array({"Vertex AI disabled: vertex credentials: unsupported credentials type "
                                    "\"external_account\"; supported types: service_account, authorized_user"})));

  std::ofstream(dir + "/sa.json") << fake.ServiceAccountJSON();
  env["VERTEX_CREDENTIALS_PATH"] = dir + "/sa.json";
  // With a service account and a location other than "global", the only warning is about the
  // location; with both the API key and the service account set, six providers are listed.
  env["VELMOR_VERTEX_LOCATION"] = "europe-west4";
  report = Json(Run({"doctor"}));
  EXPECT_EQ(report["vertexLocation"], "europe-west4");
  EXPECT_EQ(report["warnings"],
            (platform::Json::array({"Vertex location \"europe-west4\" is not \"global\"; the Gemini 3 image models "
                                    "are served only on \"global\" and may answer 404 there"})));
  EXPECT_EQ(report["providers"].size(), 6u);
}

TEST_F(CommandsTest, PromptDescribesWithoutCallingAnyModel) {
  Configure("http://127.0.0.1:9");  // nothing listens there
  RunResult r = Run({"prompt", "-task", "text_to_image", "-prompt", "a chair"});
  ASSERT_EQ(r.status, 0) << r.err;
  platform::Json d = Json(r);
  // The prompt command never contacts a model, so an address with no listener still succeeds;
  // text_to_image without -input has an empty inputs object.
  EXPECT_EQ(d["inputs"], platform::Json::object());
  EXPECT_EQ(d["task"], "text_to_image");
  EXPECT_EQ(d["userText"], "a chair");
}

TEST_F(CommandsTest, FailuresAndTheirExitStatus) {
  struct Case {
    std::string name;
    bool configured;
    Strings args;
    int status;
    std::string err;  // expected in standard error
  };
  // The expected message names the env file from SetUp, so it follows VELMOR_ENV_FILE.
  const std::string no_provider =
      "velmor-render: no AI providers configured: set GEMINI_API_KEY, or GCP_PROJECT_ID "
      "with VERTEX_CREDENTIALS_PATH, in " +
      dir + "/none.env\n";
  const Case cases[] = {
      {"render without flags", true, {"render"}, 1, " prompt must not be empty\n"},
      {"render without provider", false, {"render", "-prompt", "x"}, 1, no_provider},
      {"prompt without provider", false, {"prompt", "-task", "text_to_image", "-prompt", "x"}, 1, no_provider},
      {"control without =, before settings",
       false,
       {"render", "-control", "style"},
       1,
       " control \"style\" must be key=value\n"},
      {"fifth reference",
       true,
       {"prompt", "-input", "cap.png", "-prompt", "x", "-ref", "a.png", "-ref", "b.png", "-ref", "c.png", "-ref",
        "d.png", "-ref", "e.png"},
       1,
       " at most 4 reference images\n"},
      {"missing colours file",
       true,
       {"render", "-colors-file", "nope.txt"},
       1,
       " read colors file: open nope.txt: no such file or directory\n"},
      {"missing brief file",
       true,
       {"prompt", "-prompt-file", "nope.txt"},
       1,
       " read prompt file: open nope.txt: no such file or directory\n"},
      {"unknown flag", true, {"render", "-bogus"}, 2, "flag provided but not defined: -bogus\nUsage of render:\n"},
      {"bad number", true, {"prompt", "-n", "many"}, 2, "invalid value \"many\" for flag -n: parse error\n"},
      {"help", false, {"prompt", "-h"}, 0, "Usage of prompt:\n"},
  };
  for (const auto& c : cases) {
    // The key is erased each round so an unconfigured case never inherits the previous case's key;
    // configured cases use an address where no model answers.
    env.erase("GEMINI_API_KEY");
    if (c.configured) Configure("http://127.0.0.1:9");
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    // Every case, help included, leaves standard output empty: flag errors exit with 2, checks
    // after parsing exit with 1 and help exits with 0, all reporting on standard error.
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST_F(CommandsTest, FlagListShowsDefaultsAndHelpTexts) {
  // The flag list goes to standard error: each flag on a line indented by two spaces, then a
  // tab-indented help line ending in its default.
  RunResult r = Run({"render", "-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("  -task string\n    \ttask: text_to_image, sketch_to_render, photo_restyle, panorama_360, "
                       "relight, inpaint, outpaint, object_removal, line_art, diagram_overlay, material_swap, "
                       "material_extract (default \"photo_restyle\")\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  -n int\n    \tnumber of outputs 1..4 (default 1)\n"), std::string::npos);
  EXPECT_NE(r.err.find("  -seed int\n    \tseed (default -1)\n"), std::string::npos);
  EXPECT_NE(r.err.find("  -ref value\n    \treference image path (repeatable, max 4)\n"), std::string::npos);
}

TEST_F(CommandsTest, DoctorReports) {
  const Strings settings_keys = {"envFile",   "envFileFound",      "gcpProjectId",     "geminiApiKey",  "historyFile",
                                 "outputDir", "vertexCredentials", "vertexCredsExist", "vertexLocation"};
  // keys_of keeps the order items() gives, so the comparison below also checks key order.
  auto keys_of = [](const platform::Json& j) {
    Strings keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
  };

  RunResult bare = Run({"doctor"});
  EXPECT_EQ(bare.status, 0);
  platform::Json report = Json(bare);
  Strings want = settings_keys;
  // A bare environment adds only "error", at index 2; settings_keys is alphabetical and "error"
  // falls between "envFileFound" and "gcpProjectId".
  want.insert(want.begin() + 2, "error");
  EXPECT_EQ(keys_of(report), want);
  EXPECT_EQ(report["geminiApiKey"], false);

  env["GEMINI_API_KEY"] = kKey;
  RunResult key_only = Run({"doctor"});
  EXPECT_EQ(key_only.status, 0);
  report = Json(key_only);
  EXPECT_EQ(report["geminiApiKey"], true);
  // report is not const, so operator[] inserts null for a missing key; the check passes whether
  // "warnings" is null or absent.
  EXPECT_TRUE(report["warnings"].is_null());
  EXPECT_EQ(report["providers"],
            (platform::Json::array({"gemini-2.5-flash-image (api-key)", "gemini-3.1-flash-image (api-key)",
                                    "gemini-3-pro-image (api-key)"})));
  EXPECT_EQ(report["planPhotoRestyleBalanced"],
            (platform::Json::array({"gemini-3.1-flash-image", "gemini-2.5-flash-image", "gemini-3-pro-image"})));

  env["GCP_PROJECT_ID"] = "proj";
  env["VERTEX_CREDENTIALS_PATH"] = dir + "/missing.json";
  RunResult vertex = Run({"doctor"});
  EXPECT_EQ(vertex.status, 0);
  report = Json(vertex);
  EXPECT_EQ(report["vertexCredsExist"], false);
  EXPECT_EQ(report["gcpProjectId"], "proj");
  // A project id with a missing credentials file gives one warning and leaves the three api-key
  // providers; the same warning also reaches standard error with the [engine] prefix.
  EXPECT_EQ(report["warnings"], (platform::Json::array({"GCP_PROJECT_ID is set but the Vertex credentials file " + dir +
                                                        "/missing.json does not exist; Vertex AI disabled"})));
  EXPECT_EQ(report["providers"].size(), 3u);
  EXPECT_NE(vertex.err.find("[engine] warning: GCP_PROJECT_ID is set"), std::string::npos);

  // The API key must appear in neither output of any of the three runs.
  for (const RunResult* r : {&bare, &key_only, &vertex}) {
    EXPECT_EQ(r->out.find(kKey), std::string::npos);
    EXPECT_EQ(r->err.find(kKey), std::string::npos);
  }
}

// An endless env file used to keep doctor reading forever.
TEST_F(CommandsTest, DoctorStopsReadingAnEndlessEnvFileAndSaysSo) {
  // /dev/urandom never reaches end of file; doctor is expected to exit 0, count the file as found
  // and report an error that begins with the size limit.
  env["VELMOR_ENV_FILE"] = "/dev/urandom";
  RunResult r = Run({"doctor"});
  EXPECT_EQ(r.status, 0) << r.err;
  platform::Json report = Json(r);
  EXPECT_EQ(report["envFileFound"], true);
  EXPECT_EQ(report["envFileError"].get<std::string>().rfind("/dev/urandom: larger than 1048576 bytes", 0), 0u)
      << report["envFileError"];
}

// `velmor-render mcp` with pipes on standard input and output.
class MCPSession {
 public:
  MCPSession(const std::map<std::string, std::string>& env, const std::string& dir) {
    // in carries requests to the child's standard input and out carries its standard output back;
    // standard error goes to dir/.stderr. If a pipe cannot be made, the constructor returns with
    // every descriptor still -1.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::vector<std::string> env_store;
    for (const auto& [k, v] : env) env_store.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VELMOR_RENDER_BINARY, command = "mcp";
    char* argv[] = {program.data(), command.data(), nullptr};
    const std::string err_path = dir + "/.stderr";
    pid_ = fork();
    if (pid_ == 0) {
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || chdir(dir.c_str()) != 0) _exit(127);
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err, 2);
      // Each side closes the ends it does not use; otherwise closing to_server_ in the parent
      // would not give the child end of input, and the parent would never see end of file after
      // the child exits.
      close(in[1]);
      close(out[0]);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
    // Built over the parent's two ends; it replaces the -1 placeholder of the member.
    lines_ = test_support::LineChannel(to_server_, from_server_);
  }
  ~MCPSession() {
    // Closing input first lets the server see end of input; while status_ is still -1 the child is
    // killed with SIGKILL and reaped.
    CloseInput();
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_server_ >= 0) close(from_server_);
  }

  void Send(const platform::Json& message) { ASSERT_TRUE(lines_.Send(platform::WriteJSON(message))); }
  // The next line the server writes, parsed.
  platform::Json Receive() {
    // A failed read or a line that is not JSON gives a null Json, so the caller's checks fail
    // without throwing.
    auto parsed = platform::ParseJSON(lines_.ReadLine().value_or(""));
    return parsed ? *parsed : platform::Json();
  }
  void CloseInput() {
    if (to_server_ >= 0) close(to_server_);
    to_server_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // The exit status, or -1 when the program didn't exit by itself.
  int Wait() {
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    // Same status rule as Finish: the exit code, or -1 after a signal.
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  test_support::LineChannel lines_{-1, -1};
  int status_ = -1;
};

// The session ending while a job runs used to end the process at once: the
// job, maybe already paid for, left no record.
TEST_F(CommandsTest, SessionEndInterruptsRunningJobsWithHistoryLines) {
  velmor::testing::FakeGemini fake;
  // Every model call stalls, so the render job is still running when the session ends.
  ConfigureNeverAnswering(fake);
  for (const char* ending : {"input closed", "SIGTERM", "SIGINT", "SIGHUP"}) {
    // Removed each round so the file holds only this round's line and parses as one JSON value.
    std::filesystem::remove(dir + "/history.jsonl");
    MCPSession session(env, dir);
    // The MCP handshake: initialize, wait for the answer with id 1, then the initialized
    // notification before any tool call.
    session.Send({{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "initialize"},
                  {"params",
                   {{"protocolVersion", "2025-06-18"},
                    {"capabilities", platform::Json::object()},
                    {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}});
    EXPECT_EQ(session.Receive()["id"], 1) << ending;
    session.Send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    session.Send({{"jsonrpc", "2.0"},
                  {"id", 2},
                  {"method", "tools/call"},
                  {"params",
                   {{"name", "render"},
                    {"arguments", {{"task", "text_to_image"}, {"prompt", "a chair"}, {"wait_seconds", 0}}}}}});
    platform::Json answer = session.Receive();
    ASSERT_EQ(answer["id"], 2) << ending << answer;
    auto job = platform::ParseJSON(answer["result"]["content"][0]["text"].get<std::string>());
    ASSERT_TRUE(job) << ending;
    const std::string id = (*job)["id"];

    // Ends the session one of four ways: closing standard input, or one of the three stop signals.
    if (std::string_view(ending) == "input closed") {
      session.CloseInput();
    } else {
      session.Signal(kStopSignals.at(ending));
    }
    // Every ending is expected to give exit status 0, a history line marking the job failed with
    // "interrupted by shutdown", and a sidecar with errorCode interrupted.
    EXPECT_EQ(session.Wait(), 0) << ending << "\n" << Slurp(dir + "/.stderr");

    auto history = platform::ParseJSON(Slurp(dir + "/history.jsonl"));
    ASSERT_TRUE(history) << ending;
    EXPECT_EQ((*history)["id"], id) << ending;
    EXPECT_EQ((*history)["status"], "failed") << ending;
    EXPECT_EQ((*history)["error"], "interrupted by shutdown") << ending;
    auto sidecar = platform::ParseJSON(Slurp((*history)["sidecarPath"].get<std::string>()));
    ASSERT_TRUE(sidecar) << ending;
    EXPECT_EQ((*sidecar)["errorCode"], "interrupted") << ending;
  }
}

// A signal to the one-shot render used to end it at once: no JSON, no
// sidecar, no history line, although the job may already be billed.
TEST_F(CommandsTest, SignalledRenderEndsItsJobWithItsRecords) {
  velmor::testing::FakeGemini fake;
  ConfigureNeverAnswering(fake);
  // std::map iterates in name order: SIGHUP, SIGINT, then SIGTERM.
  for (const auto& [name, sig] : kStopSignals) {
    std::filesystem::remove(dir + "/history.jsonl");
    // Removed so WaitForLog cannot match the previous round's log before the new child truncates
    // the file.
    std::filesystem::remove(dir + "/.stderr");
    pid_t pid = StartProgram({"render", "-task", "text_to_image", "-prompt", "a chair"}, env, dir);
    // Waits until the job has started, so the signal reaches a running job and not a program still
    // starting up.
    ASSERT_TRUE(WaitForLog(pid, dir, " started (")) << name << "\n" << Slurp(dir + "/.stderr");
    kill(pid, sig);
    RunResult r = Finish(pid, dir);

    // Unlike the MCP session, a signalled one-shot render exits with 1 and still prints the whole
    // job JSON.
    EXPECT_EQ(r.status, 1) << name << "\n" << r.err;
    platform::Json job = Json(r);
    EXPECT_EQ(job["status"], "failed") << name;
    EXPECT_EQ(job["errorCode"], "interrupted") << name;
    const std::string id = job["id"].is_string() ? job["id"].get<std::string>() : "";
    ASSERT_FALSE(id.empty()) << name;
    auto sidecar = platform::ParseJSON(Slurp(job["sidecarPath"].get<std::string>()));
    ASSERT_TRUE(sidecar) << name;
    EXPECT_EQ((*sidecar)["errorCode"], "interrupted") << name;
    auto history = platform::ParseJSON(Slurp(dir + "/history.jsonl"));
    ASSERT_TRUE(history) << name;
    EXPECT_EQ((*history)["id"], id) << name;
    EXPECT_EQ((*history)["status"], "failed") << name;
  }
}

}  // namespace
