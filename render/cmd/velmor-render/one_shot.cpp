#include "render/cmd/velmor-render/one_shot.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/base/context.h"
#include "platform/base/text.h"
#include "platform/flags/flags.h"
#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "render/cmd/velmor-render/must_engine.h"
#include "render/cmd/velmor-render/print_json.h"
#include "render/cmd/velmor-render/shutdown_signals.h"
#include "render/internal/engine/engine.h"
#include "render/internal/engine/job_json.h"
#include "render/internal/engine/prepare.h"
#include "render/internal/photo/photo.h"

namespace velmor::cli {
namespace {

using namespace std::chrono_literals;

// How long `render` waits for its job.
constexpr auto kRenderWait = 30min;

// Values of the flags shared by `render` and `prompt`: most go straight into
// the job's spec; the others name files to read, take a form that needs
// parsing, or use -1 for "not given".
struct OneShotFlags {
  engine::JobSpec spec;
  std::string promptFile, colorsFile;
  double creativity = -1;
  std::int64_t seed = -1;
  double temperature = -1;
  std::vector<std::string> controls, colors;
};

std::string TaskHelp() {
  return fmt::format("task: {}, {}", engine::TaskNames(engine::kRenderTasks), engine::TaskNames(engine::kEditTasks));
}

void DefineFlags(platform::flags::FlagSet& fs, OneShotFlags& f) {
  using platform::flags::MultiValue;
  engine::JobSpec& spec = f.spec;
  fs.String(&spec.Task, "task", "photo_restyle", TaskHelp());
  fs.String(&spec.Input, "input", "", "input image path");
  fs.String(&spec.Mask, "mask", "", "mask image path (inpaint, material_swap)");
  fs.String(&spec.Prompt, "prompt", "", "brief");
  fs.String(&f.promptFile, "prompt-file", "", "read the brief from a file");
  fs.String(&spec.Style, "style", "", "style preset id");
  fs.String(&spec.Resolution, "resolution", "", "std, hd, qhd, uhd (default hd; qhd in photo mode)");
  fs.String(&spec.Quality, "quality", "balanced", "fast, balanced, quality");
  fs.String(&spec.AspectRatio, "aspect", "", "aspect ratio (match_input, 1:1, 16:9, ...)");
  fs.Int(&spec.NumOutputs, "n", 1, "number of outputs 1..4");
  fs.String(&spec.Model, "model", "", "force a Gemini model");
  fs.String(&spec.OutputDir, "out", "", "output directory");
  fs.String(&spec.Name, "name", "", "output file prefix");
  fs.Float64(&f.creativity, "creativity", -1, "0..1 (temperature 0..2)");
  fs.Int64(&f.seed, "seed", -1, "seed");
  fs.Float64(&f.temperature, "temperature", -1,
             "Gemini temperature 0..2 (overrides creativity; photo mode default 0.9)");
  fs.String(&spec.Mode, "mode", "",
            "photo: coloured render -> real photograph (photo_restyle, system prompt + colour locks)");
  fs.String(&f.colorsFile, "colors-file", "", "photo mode: file with one colour lock per line (surface=#RRGGBB)");
  fs.String(&spec.SystemFile, "system-file", "",
            "photo mode: system prompt file (default: built-in photographer prompt)");
  fs.Var(std::make_unique<MultiValue>(&spec.References), "ref", "reference image path (repeatable, max 4)");
  fs.Var(std::make_unique<MultiValue>(&f.controls), "control", "studio control key=value (repeatable)");
  fs.Var(std::make_unique<MultiValue>(&f.colors), "color",
         "photo mode colour lock \"surface=#RRGGBB\" or \"surface=moss green (#55634C)\" (repeatable)");
}

// Reads the local files the flags name and completes the JobSpec; a problem
// ends the process through a fatal log line.
engine::JobSpec BuildSpec(const OneShotFlags& f, platform::Logger& log) {
  engine::JobSpec spec = f.spec;
  if (!f.colorsFile.empty()) {
    auto file = photo::ReadColourLockFile(f.colorsFile);
    if (file.Err) log.Fatalf("read colors file: {}", file.Err->Message());
    spec.ColourLocks = std::move(file.Entries);
  }
  spec.ColourLocks.insert(spec.ColourLocks.end(), f.colors.begin(), f.colors.end());

  if (!f.promptFile.empty()) {
    auto brief = platform::fs::ReadFile(f.promptFile);
    if (!brief) log.Fatalf("read prompt file: {}", brief.error().Message());
    spec.Prompt = std::move(*brief);
  }

  for (const auto& item : f.controls) {
    auto eq = item.find('=');
    if (eq == std::string::npos) log.Fatalf("control {} must be key=value", platform::Quote(item));
    spec.Controls[std::string(platform::TrimSpace(std::string_view(item).substr(0, eq)))] =
        std::string(platform::TrimSpace(std::string_view(item).substr(eq + 1)));
  }

  spec.BaseDir = platform::fs::CurrentDir();
  if (f.creativity >= 0) spec.Creativity = f.creativity;
  if (f.seed >= 0) spec.Seed = f.seed;
  if (f.temperature >= 0) spec.Temperature = f.temperature;
  return spec;
}

// Submits the job and waits for it. SIGINT, SIGTERM or SIGHUP stop the
// wait: the job gets the same grace as in an MCP session, then ends
// interrupted with its sidecar and history line, and its JSON is printed.
int RenderJob(engine::Engine& eng, engine::JobSpec spec, const Invocation& inv) {
  auto [ctx, stop] = platform::Context::WithCancel(platform::Context::Background());
  ShutdownSignals signals([&inv, stop] {
    inv.Log.Log("render: signal received, stopping the job");
    stop();
  });
  auto submitted = eng.Submit(std::move(spec), ctx);
  if (!submitted) {
    // Not fatal: the signal watcher's thread is joined on the way out.
    inv.Log.Log(submitted.error().Message());
    return 1;
  }
  inv.Log.Logf("job {} started ({})", submitted->ID, fmt::join(submitted->ProviderPlan, " → "));
  auto job = eng.Wait(ctx, submitted->ID, kRenderWait, [&](engine::Duration elapsed) {
    inv.Log.Logf("… {}s", std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  });
  if (ctx.Done()) {
    eng.Shutdown(kShutdownGrace);
    job = eng.Get(submitted->ID);
  }
  PrintJSON(engine::ToJSON(*job), inv.Out);
  inv.Out.flush();
  // A job still running is ended as interrupted, with its records, when
  // the engine goes.
  return job->Status == engine::JobStatus::kCompleted ? 0 : 1;
}

int RunOnce(std::string_view command, const Invocation& inv) {
  OneShotFlags f;
  platform::flags::FlagSet fs{std::string(command)};
  DefineFlags(fs, f);
  fs.SetOutput([&](std::string_view text) {
    inv.Err << text;
    inv.Err.flush();
  });
  if (auto parsed = fs.Parse(inv.Args); !parsed) {
    return parsed.error().Find<platform::flags::HelpRequested>() != nullptr ? 0 : 2;
  }

  engine::JobSpec spec = BuildSpec(f, inv.Log);
  std::shared_ptr<engine::Engine> eng = MustEngine(inv.Log);
  if (command == "prompt") {
    auto description = eng->Preview(std::move(spec));
    if (!description) {
      inv.Log.Log(description.error().Message());
      return 1;
    }
    PrintJSON(*description, inv.Out);
    inv.Out.flush();
    return 0;
  }
  return RenderJob(*eng, std::move(spec), inv);
}

}  // namespace

int RunRender(const Invocation& inv) { return RunOnce("render", inv); }

int RunPrompt(const Invocation& inv) { return RunOnce("prompt", inv); }

}  // namespace velmor::cli
