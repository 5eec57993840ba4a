#pragma once

// The argument records of the render tools and the input schemas the
// client sees for them. Each record has a field table (JSON name, type,
// required, description) from which its schema is formed, and a decoder
// that reads arguments that have already passed that schema's check.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/json/json.h"
#include "render/internal/engine/job.h"

namespace velmor::mcpserver {

// How a field appears in a schema.
enum class FieldType {
  kString,       // "string"
  kInteger,      // "integer"
  kOptInteger,   // ["null", "integer"]
  kOptNumber,    // ["null", "number"]
  kOptBoolean,   // ["null", "boolean"]
  kStringList,   // ["null", "array"] of "string"
  kStringTable,  // "object" whose extra properties are "string"
};

struct Field {
  std::string_view name;  // the JSON property name
  FieldType type;
  bool required;
  std::string_view description;
};

// Options shared by render, edit and preview_prompt.
struct commonOptions {
  std::string Prompt;
  std::vector<std::string> References;
  std::map<std::string, std::string> Controls;
  std::optional<double> Creativity;
  std::string AspectRatio;
  std::string Resolution;
  std::string Quality;
  int NumOutputs = 0;
  std::optional<std::int64_t> Seed;
  std::string Model;
  std::string OutputDir;
  std::string Name;
  std::optional<std::int64_t> WaitSeconds;
  std::optional<bool> Preview;

  static std::span<const Field> Fields();

  // The job request for these options. Relative paths in it resolve against
  // the server's working folder; the photo-mode fields stay empty.
  engine::JobSpec toSpec(std::string task, std::string input, std::string mask, std::string style) const;
};

// Photo-mode options of render and preview_prompt.
struct photoOptions {
  std::string Mode;
  std::vector<std::string> ColourLocks;
  std::string SystemPrompt;
  std::string SystemFile;
  std::optional<double> Temperature;

  static std::span<const Field> Fields();

  void apply(engine::JobSpec& spec) const;
};

struct renderInput {
  std::string Task;
  std::string Input;
  std::string Style;
  commonOptions Common;
  photoOptions Photo;

  static std::span<const Field> Fields();
  static platform::Result<renderInput> Decode(const platform::Json& args);
};

struct editInput {
  std::string Task;
  std::string Input;
  std::string Mask;
  commonOptions Common;

  static std::span<const Field> Fields();
  static platform::Result<editInput> Decode(const platform::Json& args);
};

struct previewPromptInput {
  std::string Task;
  std::string Input;
  std::string Mask;
  std::string Style;
  commonOptions Common;
  photoOptions Photo;

  static std::span<const Field> Fields();
  static platform::Result<previewPromptInput> Decode(const platform::Json& args);
};

struct jobStatusInput {
  std::string ID;
  std::optional<std::int64_t> WaitSeconds;
  std::optional<bool> Preview;

  static std::span<const Field> Fields();
  static platform::Result<jobStatusInput> Decode(const platform::Json& args);
};

struct listJobsInput {
  std::int64_t Limit = 0;

  static std::span<const Field> Fields();
  static platform::Result<listJobsInput> Decode(const platform::Json& args);
};

struct emptyInput {
  static std::span<const Field> Fields();
  static platform::Result<emptyInput> Decode(const platform::Json& args);
};

// The object schema of a field table: properties in table order,
// additionalProperties false, the required names in table order.
platform::Json SchemaOf(std::span<const Field> fields);

// The flag's value when present, else def.
inline bool boolOr(std::optional<bool> flag, bool def) { return flag.has_value() ? *flag : def; }

}  // namespace velmor::mcpserver
