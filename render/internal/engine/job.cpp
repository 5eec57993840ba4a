#include "render/internal/engine/job_json.h"

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <fcntl.h>
#include <sys/random.h>  // getentropy on macOS; glibc has it in unistd.h too
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace velmor::engine {
namespace {

using platform::Json;

// Fills buf from the kernel's secure random source. A machine without one
// can't make safe ids, so that ends the process.
#ifdef _WIN32
void SecureRandom(unsigned char* buf, std::size_t len) {
  if (BCryptGenRandom(nullptr, buf, static_cast<ULONG>(len), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) return;
  std::fputs("velmor-render: no secure random source\n", stderr);
  std::abort();
}
#else
void SecureRandom(unsigned char* buf, std::size_t len) {
  // getentropy hands out at most 256 bytes a call.
  std::size_t done = 0;
  while (done < len) {
    std::size_t n = std::min<std::size_t>(len - done, 256);
    if (::getentropy(buf + done, n) != 0) break;
    done += n;
  }
  if (done == len) return;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && done < len) {
    ssize_t n = ::read(fd, buf + done, len - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  if (fd >= 0) ::close(fd);
  if (done == len) return;
  std::fputs("velmor-render: no secure random source\n", stderr);
  std::abort();
}
#endif

void PutText(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

void PutList(Json& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = v;
}

// Keys come out in ascending byte order because std::map iterates that way.
void PutTable(Json& j, const char* key, const std::map<std::string, std::string>& v) {
  if (v.empty()) return;
  Json table = Json::object();
  for (const auto& [k, value] : v) table[k] = value;
  j[key] = std::move(table);
}

void PutTime(Json& j, const char* key, const std::optional<platform::TimePoint>& t) {
  if (t) j[key] = platform::FormatRFC3339(*t);
}

template <class T>
void PutOptional(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

// The keys a job and its history line both open with.
Json RecordOpening(const std::string& id, JobStatus status, gemini::Task task) {
  Json j = Json::object();
  j["id"] = id;
  j["status"] = std::string(ToText(status));
  j["task"] = std::string(gemini::ToText(task));
  return j;
}

template <class T>
Json ListOf(const std::vector<T>& items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(ToJSON(item));
  return list;
}

// Reading history lines. A null counts as an absent key.
bool Missing(const Json& obj, const char* key, const Json*& value) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  value = &*it;
  return false;
}

platform::Status ReadText(const Json& obj, const char* key, std::string& out) {
  const Json* v = nullptr;
  if (Missing(obj, key, v)) return {};
  if (!v->is_string()) return platform::Fail(platform::Errorf("history entry: {} is not a string", key));
  out = v->get<std::string>();
  return {};
}

}  // namespace

std::string NewID() {
  unsigned char bytes[5];
  SecureRandom(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0xF]);
  }
  return id;
}

HistoryEntry HistoryEntryOf(const Job& job) {
  HistoryEntry e;
  e.ID = job.ID;
  e.Status = job.Status;
  e.Task = job.Task;
  e.CreatedAt = job.CreatedAt;
  e.Model = job.Model;
  e.CostUSD = job.CostUSD;
  for (const Output& o : job.Outputs) e.Outputs.push_back(o.Path);
  e.SidecarPath = job.SidecarPath;
  e.Error = job.Error;
  e.Prompt = job.Spec.Prompt;
  return e;
}

Json ToJSON(const JobSpec& s) {
  Json j = Json::object();
  j["task"] = s.Task;
  j["prompt"] = s.Prompt;
  PutText(j, "input", s.Input);
  PutText(j, "mask", s.Mask);
  PutList(j, "references", s.References);
  PutTable(j, "controls", s.Controls);
  PutText(j, "style", s.Style);
  PutOptional(j, "creativity", s.Creativity);
  PutText(j, "aspectRatio", s.AspectRatio);
  PutText(j, "resolution", s.Resolution);
  PutText(j, "quality", s.Quality);
  if (s.NumOutputs != 0) j["numOutputs"] = s.NumOutputs;
  PutOptional(j, "seed", s.Seed);
  PutText(j, "model", s.Model);
  PutText(j, "outputDir", s.OutputDir);
  PutText(j, "name", s.Name);
  PutText(j, "mode", s.Mode);
  PutList(j, "colourLocks", s.ColourLocks);
  PutText(j, "systemFile", s.SystemFile);
  PutText(j, "systemText", s.SystemText);
  PutOptional(j, "temperature", s.Temperature);
  return j;
}

Json ToJSON(const Output& o) {
  Json j = Json::object();
  j["path"] = o.Path;
  // A file known only by its path shows no type or sizes rather than zeros.
  if (!o.Known) return j;
  j["mimeType"] = o.MIMEType;
  j["width"] = o.Width;
  j["height"] = o.Height;
  j["bytes"] = o.Bytes;
  return j;
}

Json ToJSON(const Attempt& a) {
  Json j = Json::object();
  j["provider"] = a.Provider;
  j["outcome"] = std::string(ToText(a.Outcome));
  PutText(j, "errorCode", a.ErrorCode);
  PutText(j, "error", a.Error);
  return j;
}

Json ToJSON(const Job& job) {
  Json j = RecordOpening(job.ID, job.Status, job.Task);
  j["spec"] = ToJSON(job.Spec);
  PutText(j, "mode", std::string(ToText(job.Mode)));
  PutText(j, "systemPrompt", job.SystemPrompt);
  j["submittedPrompt"] = job.SubmittedPrompt;
  PutText(j, "effectivePrompt", job.EffectivePrompt);
  j["verbatim"] = job.Verbatim;
  PutText(j, "preferredModel", job.PreferredModel);
  PutList(j, "providerPlan", job.ProviderPlan);
  PutText(j, "provider", job.Provider);
  PutText(j, "model", job.Model);
  PutText(j, "imageSize", job.ImageSize);
  PutOptional(j, "temperature", job.Temperature);
  j["costUsd"] = job.CostUSD;
  if (!job.Attempts.empty()) j["attempts"] = ListOf(job.Attempts);
  if (!job.Outputs.empty()) j["outputs"] = ListOf(job.Outputs);
  PutList(j, "notes", job.Notes);
  PutText(j, "error", job.Error);
  PutText(j, "errorCode", job.ErrorCode);
  j["outputDir"] = job.OutputDir;
  PutText(j, "sidecarPath", job.SidecarPath);
  j["createdAt"] = platform::FormatRFC3339(job.CreatedAt);
  PutTime(j, "startedAt", job.StartedAt);
  PutTime(j, "finishedAt", job.FinishedAt);
  PutTable(j, "inputs", job.Inputs);
  if (job.Partial) j["partial"] = true;
  return j;
}

Json ToJSON(const HistoryEntry& e) {
  Json j = RecordOpening(e.ID, e.Status, e.Task);
  j["createdAt"] = platform::FormatRFC3339(e.CreatedAt);
  PutText(j, "model", e.Model);
  j["costUsd"] = e.CostUSD;
  PutList(j, "outputs", e.Outputs);
  PutText(j, "sidecarPath", e.SidecarPath);
  PutText(j, "error", e.Error);
  j["prompt"] = e.Prompt;
  return j;
}

std::string SidecarText(const Job& job) { return platform::WriteJSON(ToJSON(job), {.indent = 2, .escape_html = true}); }

std::string HistoryLine(const HistoryEntry& entry) {
  return platform::WriteJSON(ToJSON(entry), {.indent = 0, .escape_html = true}) + "\n";
}

platform::Result<HistoryEntry> ParseHistoryLine(std::string_view line) {
  auto parsed = platform::ParseJSON(line);
  if (!parsed) return platform::Fail(platform::Error::Wrap("history entry", parsed.error()));
  const Json& obj = *parsed;
  if (!obj.is_object()) return platform::Fail("history entry: not a JSON object");

  HistoryEntry e;
  const Json* v = nullptr;
  std::string status;
  std::string task;
  for (auto [key, field] : {std::pair{"id", &e.ID},
                            {"status", &status},
                            {"task", &task},
                            {"model", &e.Model},
                            {"sidecarPath", &e.SidecarPath},
                            {"error", &e.Error},
                            {"prompt", &e.Prompt}}) {
    RETURN_IF_ERROR(ReadText(obj, key, *field));
  }
  // Without these the line can't be told from another job's, or would be
  // listed with a status or time it never had.
  for (auto [key, text] : {std::pair{"id", &e.ID}, {"status", &status}, {"task", &task}}) {
    if (text->empty()) return platform::Fail(platform::Errorf("history entry: no {}", key));
  }
  if (Missing(obj, "createdAt", v)) return platform::Fail("history entry: no createdAt");
  {
    auto known = ValueOf(kJobStatuses, status);
    if (!known) {
      return platform::Fail(platform::Errorf("history entry: status {} is not a job status", platform::Quote(status)));
    }
    e.Status = *known;
  }
  {
    auto known = gemini::ParseTask(task);
    if (!known) return platform::Fail(platform::Errorf("history entry: task {} is not a task", platform::Quote(task)));
    e.Task = *known;
  }

  if (!Missing(obj, "createdAt", v)) {
    auto t = v->is_string() ? platform::ParseRFC3339(v->get<std::string>()) : std::nullopt;
    if (!t) return platform::Fail("history entry: createdAt is not an RFC 3339 time");
    e.CreatedAt = *t;
  }
  if (!Missing(obj, "costUsd", v)) {
    if (!v->is_number() || !std::isfinite(v->get<double>())) {
      return platform::Fail("history entry: costUsd is not a finite number");
    }
    e.CostUSD = v->get<double>();
  }
  if (!Missing(obj, "outputs", v)) {
    if (!v->is_array()) return platform::Fail("history entry: outputs is not a list");
    for (const Json& item : *v) {
      if (!item.is_string()) return platform::Fail("history entry: outputs holds a non-string");
      e.Outputs.push_back(item.get<std::string>());
    }
  }
  return e;
}

namespace {

// Reading a sidecar: nlohmann's get throws on a wrong type, which the caller
// turns into an error.
template <class T>
void Take(const Json& obj, const char* key, T& out) {
  static_assert(!std::is_arithmetic_v<T> || std::is_same_v<T, bool>, "numbers are read with a range");
  auto it = obj.find(key);
  if (it != obj.end() && !it->is_null()) out = it->get<T>();
}

// Numbers are checked before they are converted: the library narrows an
// integer that doesn't fit, and converting a huge real to an integer is
// undefined. A number that doesn't fit its field throws like a wrong type.
template <std::integral T>
T IntegerOf(const Json& v, const char* key, T min) {
  bool fits = false;
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    fits = n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    fits = n >= static_cast<std::int64_t>(min) && n <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
  } else if (v.is_number()) {
    throw std::invalid_argument(fmt::format("{} {} is not an integer", key, platform::WriteJSON(v)));
  } else {
    throw std::invalid_argument(fmt::format("{} is not a number", key));
  }
  if (!fits) throw std::out_of_range(fmt::format("{} {} is out of range", key, platform::WriteJSON(v)));
  return static_cast<T>(v.get<std::int64_t>());
}

double RealOf(const Json& v, const char* key) {
  if (!v.is_number()) throw std::invalid_argument(fmt::format("{} is not a number", key));
  double d = v.get<double>();
  if (!std::isfinite(d)) throw std::out_of_range(fmt::format("{} is not a finite number", key));
  return d;
}

template <class T>
void Take(const Json& obj, const char* key, T& out, T min) requires std::integral<T> {
  auto it = obj.find(key);
  if (it != obj.end() && !it->is_null()) out = IntegerOf(*it, key, min);
}

void Take(const Json& obj, const char* key, double& out) {
  auto it = obj.find(key);
  if (it != obj.end() && !it->is_null()) out = RealOf(*it, key);
}

void TakeOptional(const Json& obj, const char* key, std::optional<double>& out) {
  auto it = obj.find(key);
  if (it != obj.end() && !it->is_null()) out = RealOf(*it, key);
}

void TakeOptional(const Json& obj, const char* key, std::optional<std::int64_t>& out) {
  auto it = obj.find(key);
  if (it != obj.end() && !it->is_null()) out = IntegerOf(*it, key, std::numeric_limits<std::int64_t>::min());
}

// A registered text read into its value; a text the registry doesn't hold
// throws like a wrong type does.
template <class E, std::size_t N>
void TakeNamed(const Json& obj, const char* key, const std::array<WireName<E>, N>& table, E& out) {
  std::string text;
  Take(obj, key, text);
  if (text.empty()) return;
  auto value = ValueOf(table, text);
  if (!value) throw std::invalid_argument(fmt::format("{} {} is unknown", key, platform::Quote(text)));
  out = *value;
}

std::optional<platform::TimePoint> TakeTime(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  auto t = platform::ParseRFC3339(it->get<std::string>());
  if (!t) throw std::invalid_argument(std::string(key) + " is not an RFC 3339 time");
  return t;
}

JobSpec SpecOf(const Json& j) {
  JobSpec s;
  Take(j, "task", s.Task);
  Take(j, "prompt", s.Prompt);
  Take(j, "input", s.Input);
  Take(j, "mask", s.Mask);
  Take(j, "references", s.References);
  Take(j, "controls", s.Controls);
  Take(j, "style", s.Style);
  TakeOptional(j, "creativity", s.Creativity);
  Take(j, "aspectRatio", s.AspectRatio);
  Take(j, "resolution", s.Resolution);
  Take(j, "quality", s.Quality);
  Take(j, "numOutputs", s.NumOutputs, 0);
  TakeOptional(j, "seed", s.Seed);
  Take(j, "model", s.Model);
  Take(j, "outputDir", s.OutputDir);
  Take(j, "name", s.Name);
  Take(j, "mode", s.Mode);
  Take(j, "colourLocks", s.ColourLocks);
  Take(j, "systemFile", s.SystemFile);
  Take(j, "systemText", s.SystemText);
  TakeOptional(j, "temperature", s.Temperature);
  return s;
}

Job JobOf(const Json& j) {
  Job job;
  Take(j, "id", job.ID);
  TakeNamed(j, "status", kJobStatuses, job.Status);
  TakeNamed(j, "task", gemini::kTasks, job.Task);
  if (auto it = j.find("spec"); it != j.end() && it->is_object()) job.Spec = SpecOf(*it);
  TakeNamed(j, "mode", kJobModes, job.Mode);
  Take(j, "systemPrompt", job.SystemPrompt);
  Take(j, "submittedPrompt", job.SubmittedPrompt);
  Take(j, "effectivePrompt", job.EffectivePrompt);
  Take(j, "verbatim", job.Verbatim);
  Take(j, "preferredModel", job.PreferredModel);
  Take(j, "providerPlan", job.ProviderPlan);
  Take(j, "provider", job.Provider);
  Take(j, "model", job.Model);
  Take(j, "imageSize", job.ImageSize);
  TakeOptional(j, "temperature", job.Temperature);
  Take(j, "costUsd", job.CostUSD);
  if (auto it = j.find("attempts"); it != j.end() && !it->is_null()) {
    for (const Json& a : *it) {
      Attempt attempt;
      Take(a, "provider", attempt.Provider);
      TakeNamed(a, "outcome", kAttemptOutcomes, attempt.Outcome);
      Take(a, "errorCode", attempt.ErrorCode);
      Take(a, "error", attempt.Error);
      job.Attempts.push_back(std::move(attempt));
    }
  }
  if (auto it = j.find("outputs"); it != j.end() && !it->is_null()) {
    for (const Json& o : *it) {
      Output out;
      Take(o, "path", out.Path);
      Take(o, "mimeType", out.MIMEType);
      Take(o, "width", out.Width, 0);
      Take(o, "height", out.Height, 0);
      Take(o, "bytes", out.Bytes, std::int64_t{0});
      job.Outputs.push_back(std::move(out));
    }
  }
  Take(j, "notes", job.Notes);
  Take(j, "error", job.Error);
  Take(j, "errorCode", job.ErrorCode);
  Take(j, "outputDir", job.OutputDir);
  Take(j, "sidecarPath", job.SidecarPath);
  if (auto t = TakeTime(j, "createdAt")) job.CreatedAt = *t;
  job.StartedAt = TakeTime(j, "startedAt");
  job.FinishedAt = TakeTime(j, "finishedAt");
  Take(j, "inputs", job.Inputs);
  return job;
}

}  // namespace

platform::Result<Job> ParseSidecar(std::string_view text) {
  auto parsed = platform::ParseJSON(text);
  if (!parsed) return platform::Fail(platform::Error::Wrap("sidecar", parsed.error()));
  if (!parsed->is_object()) return platform::Fail("sidecar: not a JSON object");
  try {
    return JobOf(*parsed);
  } catch (const std::exception& e) {
    return platform::Fail(platform::Errorf("sidecar: {}", e.what()));
  }
}

Job JobOfHistoryEntry(const HistoryEntry& entry) {
  Job job;
  job.ID = entry.ID;
  job.Status = entry.Status;
  job.Task = entry.Task;
  job.Spec.Task = gemini::ToText(entry.Task);
  job.Spec.Prompt = entry.Prompt;
  job.CreatedAt = entry.CreatedAt;
  job.Model = entry.Model;
  job.CostUSD = entry.CostUSD;
  for (const std::string& path : entry.Outputs) job.Outputs.push_back(Output{.Path = path, .Known = false});
  job.SidecarPath = entry.SidecarPath;
  job.Error = entry.Error;
  job.Partial = true;
  return job;
}

}  // namespace velmor::engine
