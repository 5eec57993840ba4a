/*
 * Turns job records into JSON and back: a sidecar document for each job and a one-line entry in
 * the history. Constant field tables give each member's key and when an empty value is left out.
 * The existing comment above the fields namespace says the Put overloads write values and are
 * found from those lists, while the Take overloads of a reader struct read them back.
 * SidecarReader lets keys be absent but still checks numeric range and enum texts. HistoryReader
 * checks every key's type and insists on the id, status, task and creation time. ParseSidecar and
 * ParseHistoryLine turn any exception thrown while reading into an error prefixed "sidecar" or
 * "history entry". NewID draws job ids from the system's secure random source, and
 * JobOfHistoryEntry rebuilds a Job marked Partial from a history line alone.
 */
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
#include "platform/json/json.h"
#include "render/internal/engine/record_fields_internal.h"

namespace velmor::engine {
namespace {

using platform::Json;

// Fills buf from the kernel's secure random source. A machine without one
// can't make safe ids, so that ends the process.
#ifdef _WIN32
void SecureRandom(unsigned char* buf, std::size_t len) {
  // BCryptGenRandom returns zero for success. With a null algorithm handle and this flag, it uses
  // the system's preferred generator.
  if (BCryptGenRandom(nullptr, buf, static_cast<ULONG>(len), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) return;
  std::fputs("velmor-render: no secure random source\n", stderr);
  std::abort();
}
#else
void SecureRandom(unsigned char* buf, std::size_t len) {
  // getentropy hands out at most 256 bytes a call.
  std::size_t done = 0;
  while (done < len) {
    // A request of 600 bytes is made in calls of 256, 256 and 88.
    std::size_t n = std::min<std::size_t>(len - done, 256);
    // On the first failure, done keeps the count already filled, so /dev/urandom continues from
    // that point instead of starting over.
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
  // The descriptor is closed whether or not the buffer was filled. O_CLOEXEC keeps it out of any
  // child process started meanwhile.
  if (fd >= 0) ::close(fd);
  if (done == len) return;
  std::fputs("velmor-render: no secure random source\n", stderr);
  std::abort();
}
#endif

}  // namespace

// Writing and reading each kind of value. Found by argument-dependent lookup
// from the field lists, so they live in the fields namespace.
namespace fields {

void Put(Json& j, const char* key, const std::string& v, Omit omit) {
  // Under Omit::kNever an empty string is still written as "", so the key is always there.
  // Otherwise an empty string leaves the key out.
  if (omit == Omit::kNever || !v.empty()) j[key] = v;
}

// An empty list is always left out, whatever omit says.
void Put(Json& j, const char* key, const std::vector<std::string>& v, Omit) {
  if (!v.empty()) j[key] = v;
}

// Keys come out in ascending byte order because std::map iterates that way.
void Put(Json& j, const char* key, const std::map<std::string, std::string>& v, Omit) {
  if (v.empty()) return;
  Json table = Json::object();
  for (const auto& [k, value] : v) table[k] = value;
  j[key] = std::move(table);
}

template <class T>
  requires std::is_arithmetic_v<T>
void Put(Json& j, const char* key, T v, Omit omit) {
  // T{} is zero, or false for bool. So a zero CostUSD is written only because its field uses
  // kNever, and a false Verbatim is still written for the same reason.
  if (omit == Omit::kNever || v != T{}) j[key] = v;
}

template <class T>
void Put(Json& j, const char* key, const std::optional<T>& v, Omit) {
  // A set optional is written with kNever, so a value of 0 is kept and can be told apart from one
  // never set.
  if (v) Put(j, key, *v, Omit::kNever);
}

// A time is written as RFC 3339 text whatever its value, and omit is ignored.
void Put(Json& j, const char* key, platform::TimePoint t, Omit) { j[key] = platform::FormatRFC3339(t); }

template <class E>
  requires std::is_enum_v<E>
void Put(Json& j, const char* key, E v, Omit omit) {
  // An enum is written as its registered text and then follows the string rule. An empty text is
  // left out unless the field uses kNever.
  Put(j, key, std::string(ToText(v)), omit);
}

template <class T>
void Put(Json& j, const char* key, const std::vector<T>& items, Omit) {
  if (items.empty()) return;
  Json list = Json::array();
  // Each element is turned into an object through its own ToJSON, so the items use their record's
  // field table.
  for (const auto& item : items) list.push_back(ToJSON(item));
  j[key] = std::move(list);
}

// The spec is always written as a nested object, even when all its members are empty.
void Put(Json& j, const char* key, const JobSpec& spec, Omit) { j[key] = ToJSON(spec); }

}  // namespace fields

namespace {

using fields::Field;
using fields::Omit;
using fields::RecordField;

// The registry of each enum a record holds.
constexpr const auto& Registry(JobStatus) { return kJobStatuses; }
// Reading an enum calls Registry(E{}) with a default-constructed value only to pick this overload
// by type.
constexpr const auto& Registry(gemini::Task) { return gemini::kTasks; }
constexpr const auto& Registry(JobMode) { return kJobModes; }
constexpr const auto& Registry(AttemptOutcome) { return kAttemptOutcomes; }

// A null counts as an absent key.
const Json* Present(const Json& obj, const char* key) {
  // A key set to null is treated as missing, so readers leave the member at its default instead of
  // failing on the type.
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// Numbers are checked before they are converted: the library narrows an
// integer that doesn't fit, and converting a huge real to an integer is
// undefined. A number that doesn't fit its field throws like a wrong type.
template <std::integral T>
T IntegerOf(const Json& v, const char* key, T min) {
  // Unsigned JSON values only need checking against T's maximum. Signed values are checked against
  // min too: for a record field with min 0, a value of -1 throws out_of_range. A real number such
  // as 1.5 is refused even when its value is whole, because the type is tested, not the value.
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
  // Once the range checks have passed, the value fits T.
  return static_cast<T>(v.get<std::int64_t>());
}

double RealOf(const Json& v, const char* key) {
  if (!v.is_number()) throw std::invalid_argument(fmt::format("{} is not a number", key));
  double d = v.get<double>();
  // A JSON number that is not finite is refused, so infinities and NaN never reach a record.
  if (!std::isfinite(d)) throw std::out_of_range(fmt::format("{} is not a finite number", key));
  return d;
}

std::optional<platform::TimePoint> TimeOf(const Json& obj, const char* key) {
  const Json* v = Present(obj, key);
  if (v == nullptr) return std::nullopt;
  // A time that is not a string makes get throw a library type error, which the parse functions
  // catch along with the rest.
  auto t = platform::ParseRFC3339(v->get<std::string>());
  if (!t) throw std::invalid_argument(std::string(key) + " is not an RFC 3339 time");
  return t;
}

// Reading a sidecar: nlohmann's get throws on a wrong type, which the caller
// turns into an error. Integers of a record are never negative.
struct SidecarReader {
  template <class T>
    requires(!std::is_arithmetic_v<T> && !std::is_enum_v<T>)
  static void Take(const Json& obj, const char* key, T& out) {
    // Any other member type is read by the JSON library's get, which throws when the stored type
    // doesn't match.
    if (const Json* v = Present(obj, key)) out = v->get<T>();
  }
  static void Take(const Json& obj, const char* key, bool& out) {
    if (const Json* v = Present(obj, key)) out = v->get<bool>();
  }
  template <std::integral T>
  static void Take(const Json& obj, const char* key, T& out) {
    // Record integers have a minimum of 0, so a negative count is an out_of_range error, not a
    // wrapped value.
    if (const Json* v = Present(obj, key)) out = IntegerOf(*v, key, T{0});
  }
  static void Take(const Json& obj, const char* key, double& out) {
    if (const Json* v = Present(obj, key)) out = RealOf(*v, key);
  }
  static void Take(const Json& obj, const char* key, std::optional<double>& out) {
    if (const Json* v = Present(obj, key)) out = RealOf(*v, key);
  }
  static void Take(const Json& obj, const char* key, std::optional<std::int64_t>& out) {
    // This optional integer is the only one read here that may be negative, so its minimum is
    // int64's own.
    if (const Json* v = Present(obj, key)) out = IntegerOf(*v, key, std::numeric_limits<std::int64_t>::min());
  }
  static void Take(const Json& obj, const char* key, platform::TimePoint& out) {
    // When the key is absent, the TimePoint keeps whatever value it already had.
    if (auto t = TimeOf(obj, key)) out = *t;
  }
  static void Take(const Json& obj, const char* key, std::optional<platform::TimePoint>& out) {
    // When the key is absent, the optional is reset to nullopt rather than left as it was.
    out = TimeOf(obj, key);
  }
  // A registered text read into its value; a text the registry doesn't hold
  // throws like a wrong type does.
  template <class E>
    requires std::is_enum_v<E>
  static void Take(const Json& obj, const char* key, E& out) {
    std::string text;
    Take(obj, key, text);
    // An absent or empty text leaves the enum at its default instead of failing.
    if (text.empty()) return;
    auto value = ValueOf(Registry(E{}), text);
    if (!value) throw std::invalid_argument(fmt::format("{} {} is unknown", key, platform::Quote(text)));
    out = *value;
  }
  static void Take(const Json& obj, const char* key, JobSpec& out);
  static void Take(const Json& obj, const char* key, std::vector<Attempt>& out);
  static void Take(const Json& obj, const char* key, std::vector<Output>& out);
};

template <auto M, Omit omit = Omit::kWhenEmpty>
constexpr auto SidecarField(const char* key) {
  // Sidecar fields leave out empty values by default, and the key fields pass kNever.
  return Field<SidecarReader, M, omit>(key);
}

// Used as a condition on the output fields, so an Output with Known false writes only its path.
bool Known(const Output& o) { return o.Known; }

// Only task and prompt are always written. Every other spec key appears only when it has a value.
constexpr RecordField<JobSpec> kSpecFields[] = {
    SidecarField<&JobSpec::Task, Omit::kNever>("task"),
    SidecarField<&JobSpec::Prompt, Omit::kNever>("prompt"),
    SidecarField<&JobSpec::Input>("input"),
    SidecarField<&JobSpec::Mask>("mask"),
    SidecarField<&JobSpec::References>("references"),
    SidecarField<&JobSpec::Controls>("controls"),
    SidecarField<&JobSpec::Style>("style"),
    SidecarField<&JobSpec::Creativity>("creativity"),
    SidecarField<&JobSpec::AspectRatio>("aspectRatio"),
    SidecarField<&JobSpec::Resolution>("resolution"),
    SidecarField<&JobSpec::Quality>("quality"),
    SidecarField<&JobSpec::NumOutputs>("numOutputs"),
    SidecarField<&JobSpec::Seed>("seed"),
    SidecarField<&JobSpec::Model>("model"),
    SidecarField<&JobSpec::OutputDir>("outputDir"),
    SidecarField<&JobSpec::Name>("name"),
    SidecarField<&JobSpec::Mode>("mode"),
    SidecarField<&JobSpec::ColourLocks>("colourLocks"),
    SidecarField<&JobSpec::SystemFile>("systemFile"),
    SidecarField<&JobSpec::SystemText>("systemText"),
    SidecarField<&JobSpec::Temperature>("temperature"),
};

// A file known only by its path shows no type or sizes rather than zeros.
constexpr RecordField<Output> kOutputFields[] = {
    SidecarField<&Output::Path, Omit::kNever>("path"),
    Field<SidecarReader, &Output::MIMEType, Omit::kNever>("mimeType", Known),
    Field<SidecarReader, &Output::Width, Omit::kNever>("width", Known),
    Field<SidecarReader, &Output::Height, Omit::kNever>("height", Known),
    Field<SidecarReader, &Output::Bytes, Omit::kNever>("bytes", Known),
};

constexpr RecordField<Attempt> kAttemptFields[] = {
    SidecarField<&Attempt::Provider, Omit::kNever>("provider"),
    SidecarField<&Attempt::Outcome>("outcome"),
    SidecarField<&Attempt::ErrorCode>("errorCode"),
    SidecarField<&Attempt::Error>("error"),
};

// The same field table writes sidecars and reads them back, so a key added here is both written
// and read.
constexpr RecordField<Job> kJobFields[] = {
    SidecarField<&Job::ID, Omit::kNever>("id"),
    SidecarField<&Job::Status>("status"),
    SidecarField<&Job::Task>("task"),
    SidecarField<&Job::Spec>("spec"),
    SidecarField<&Job::Mode>("mode"),
    SidecarField<&Job::SystemPrompt>("systemPrompt"),
    SidecarField<&Job::SubmittedPrompt, Omit::kNever>("submittedPrompt"),
    SidecarField<&Job::EffectivePrompt>("effectivePrompt"),
    SidecarField<&Job::Verbatim, Omit::kNever>("verbatim"),
    SidecarField<&Job::PreferredModel>("preferredModel"),
    SidecarField<&Job::ProviderPlan>("providerPlan"),
    SidecarField<&Job::Provider>("provider"),
    SidecarField<&Job::Model>("model"),
    SidecarField<&Job::ImageSize>("imageSize"),
    SidecarField<&Job::Temperature>("temperature"),
    SidecarField<&Job::CostUSD, Omit::kNever>("costUsd"),
    SidecarField<&Job::Attempts>("attempts"),
    SidecarField<&Job::Outputs>("outputs"),
    SidecarField<&Job::Notes>("notes"),
    SidecarField<&Job::Error>("error"),
    SidecarField<&Job::ErrorCode>("errorCode"),
    SidecarField<&Job::OutputDir, Omit::kNever>("outputDir"),
    SidecarField<&Job::SidecarPath>("sidecarPath"),
    SidecarField<&Job::CreatedAt>("createdAt"),
    SidecarField<&Job::StartedAt>("startedAt"),
    SidecarField<&Job::FinishedAt>("finishedAt"),
    SidecarField<&Job::Inputs>("inputs"),
    // Only records rebuilt without their sidecar are partial; a sidecar
    // never is.
    fields::WrittenOnly<&Job::Partial>("partial"),
};

// A non-object spec is skipped rather than refused, as it always was.
void SidecarReader::Take(const Json& obj, const char* key, JobSpec& out) {
  // The spec uses find, not Present, so both null and a non-object are skipped without an error.
  if (auto it = obj.find(key); it != obj.end() && it->is_object()) out = fields::Read(*it, kSpecFields);
}

void SidecarReader::Take(const Json& obj, const char* key, std::vector<Attempt>& out) {
  if (const Json* v = Present(obj, key)) {
    // Items are appended to what out already holds, in the order the list gives them.
    for (const Json& item : *v) out.push_back(fields::Read(item, kAttemptFields));
  }
}

void SidecarReader::Take(const Json& obj, const char* key, std::vector<Output>& out) {
  if (const Json* v = Present(obj, key)) {
    for (const Json& item : *v) out.push_back(fields::Read(item, kOutputFields));
  }
}

// Reading a history line: every key is checked for its type, and a line
// without its id, status, task or creation time is refused.
struct HistoryReader {
  static void Take(const Json& obj, const char* key, std::string& out) {
    const Json* v = Present(obj, key);
    if (v == nullptr) return;
    // Unlike SidecarReader, a value of the wrong type is reported by key in plain words instead of
    // as a library error.
    if (!v->is_string()) throw std::invalid_argument(fmt::format("{} is not a string", key));
    out = v->get<std::string>();
  }
  static void Take(const Json& obj, const char* key, double& out) {
    const Json* v = Present(obj, key);
    if (v == nullptr) return;
    // The check is made before the value is stored, so a failed line never leaves a partial number
    // behind.
    if (!v->is_number() || !std::isfinite(v->get<double>())) {
      throw std::invalid_argument(fmt::format("{} is not a finite number", key));
    }
    out = v->get<double>();
  }
  static void Take(const Json& obj, const char* key, std::vector<std::string>& out) {
    const Json* v = Present(obj, key);
    if (v == nullptr) return;
    if (!v->is_array()) throw std::invalid_argument(fmt::format("{} is not a list", key));
    for (const Json& item : *v) {
      if (!item.is_string()) throw std::invalid_argument(fmt::format("{} holds a non-string", key));
      out.push_back(item.get<std::string>());
    }
  }
  static void Take(const Json& obj, const char* key, platform::TimePoint& out) {
    const Json* v = Present(obj, key);
    // The creation time is required. A missing key throws "no createdAt", not a type error.
    if (v == nullptr) throw std::invalid_argument(fmt::format("no {}", key));
    // A value that is not a string is handled as an unparseable time, not a type error, so both
    // give the same message.
    auto t = v->is_string() ? platform::ParseRFC3339(v->get<std::string>()) : std::nullopt;
    if (!t) throw std::invalid_argument(fmt::format("{} is not an RFC 3339 time", key));
    out = *t;
  }
  template <class E>
    requires std::is_enum_v<E>
  static void Take(const Json& obj, const char* key, E& out) {
    std::string text;
    Take(obj, key, text);
    // An enum is required here: a missing or empty status or task throws "no status" or "no task".
    if (text.empty()) throw std::invalid_argument(fmt::format("no {}", key));
    auto value = ValueOf(Registry(E{}), text);
    // NameOf gives the wording of the message, and only the status and the task have one.
    if (!value) throw std::invalid_argument(fmt::format("{} {} is not {}", key, platform::Quote(text), NameOf(E{})));
    out = *value;
  }
  static constexpr std::string_view NameOf(JobStatus) { return "a job status"; }
  static constexpr std::string_view NameOf(gemini::Task) { return "a task"; }
};

// The id: without it the line can't be told from another job's.
struct HistoryKeyReader {
  static void Take(const Json& obj, const char* key, std::string& out) {
    HistoryReader::Take(obj, key, out);
    // An id that is present but empty is refused, just like a missing one.
    if (out.empty()) throw std::invalid_argument(fmt::format("no {}", key));
  }
};

template <auto M, Omit omit = Omit::kWhenEmpty>
constexpr auto HistoryField(const char* key) {
  return Field<HistoryReader, M, omit>(key);
}

// Reading follows the order of this table, so a line with several faults reports the first one
// listed.
constexpr RecordField<HistoryEntry> kHistoryFields[] = {
    Field<HistoryKeyReader, &HistoryEntry::ID, Omit::kNever>("id"),
    HistoryField<&HistoryEntry::Status>("status"),
    HistoryField<&HistoryEntry::Task>("task"),
    HistoryField<&HistoryEntry::CreatedAt>("createdAt"),
    HistoryField<&HistoryEntry::Model>("model"),
    HistoryField<&HistoryEntry::CostUSD, Omit::kNever>("costUsd"),
    HistoryField<&HistoryEntry::Outputs>("outputs"),
    HistoryField<&HistoryEntry::SidecarPath>("sidecarPath"),
    HistoryField<&HistoryEntry::Error>("error"),
    HistoryField<&HistoryEntry::Prompt, Omit::kNever>("prompt"),
};

}  // namespace

std::string NewID() {
  // Five random bytes make 10 lowercase hex digits, high nibble first: a byte 0x3a adds "3a".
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
  // The history keeps only the output paths, so type and sizes are lost here.
  for (const Output& o : job.Outputs) e.Outputs.push_back(o.Path);
  e.SidecarPath = job.SidecarPath;
  e.Error = job.Error;
  // The history's prompt is the one given in the spec, not the submitted or effective prompt.
  e.Prompt = job.Spec.Prompt;
  return e;
}

Json ToJSON(const JobSpec& s) { return fields::Write(s, kSpecFields); }

Json ToJSON(const Output& o) { return fields::Write(o, kOutputFields); }

Json ToJSON(const Attempt& a) { return fields::Write(a, kAttemptFields); }

Json ToJSON(const Job& job) { return fields::Write(job, kJobFields); }

Json ToJSON(const HistoryEntry& e) { return fields::Write(e, kHistoryFields); }

// Sidecars are indented by 2 for reading by eye. HTML-sensitive characters are escaped in both
// forms.
std::string SidecarText(const Job& job) { return platform::WriteJSON(ToJSON(job), {.indent = 2, .escape_html = true}); }

std::string HistoryLine(const HistoryEntry& entry) {
  // The trailing newline ends the entry, so entries can be appended one after another.
  return platform::WriteJSON(ToJSON(entry), {.indent = 0, .escape_html = true}) + "\n";
}

platform::Result<HistoryEntry> ParseHistoryLine(std::string_view line) {
  ASSIGN_OR_RETURN(const Json parsed, platform::WithContext("history entry", platform::ParseJSON(line)));
  if (!parsed.is_object()) return platform::Fail("history entry: not a JSON object");
  // Any exception from the readers is caught, the library's type errors among them. For example,
  // {"id":""} gives "history entry: no id".
  try {
    return fields::Read(parsed, kHistoryFields);
  } catch (const std::exception& e) {
    return platform::Fail(platform::Errorf("history entry: {}", e.what()));
  }
}

platform::Result<Job> ParseSidecar(std::string_view text) {
  ASSIGN_OR_RETURN(const Json parsed, platform::WithContext("sidecar", platform::ParseJSON(text)));
  // A valid JSON value that is not an object, such as a list, is refused before any field is read.
  if (!parsed.is_object()) return platform::Fail("sidecar: not a JSON object");
  try {
    return fields::Read(parsed, kJobFields);
  } catch (const std::exception& e) {
    return platform::Fail(platform::Errorf("sidecar: {}", e.what()));
  }
}

Job JobOfHistoryEntry(const HistoryEntry& entry) {
  Job job;
  job.ID = entry.ID;
  job.Status = entry.Status;
  job.Task = entry.Task;
  // The spec's task text is rebuilt from the enum, because a history line keeps only the task
  // itself.
  job.Spec.Task = gemini::ToText(entry.Task);
  job.Spec.Prompt = entry.Prompt;
  job.CreatedAt = entry.CreatedAt;
  job.Model = entry.Model;
  job.CostUSD = entry.CostUSD;
  // Known false makes these outputs write only their path, not zero sizes.
  for (const std::string& path : entry.Outputs) job.Outputs.push_back(Output{.Path = path, .Known = false});
  job.SidecarPath = entry.SidecarPath;
  job.Error = entry.Error;
  // Partial marks the record as rebuilt from history, and the WrittenOnly field means it is
  // written out but not read back from a sidecar.
  job.Partial = true;
  return job;
}

}  // namespace velmor::engine
