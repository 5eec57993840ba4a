#pragma once

// The arguments of the render tools and the input schemas the client sees
// for them. Each tool has a field table (JSON name, type, required,
// description) from which its schema is formed, and a decoder that reads
// arguments that have already passed that schema's check.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/json/json_fwd.h"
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

// The arguments of render, edit and preview_prompt: the job they ask for
// and how the call waits for it. The decoder fills Spec.BaseDir with the
// server's working folder, which relative paths resolve against.
struct JobArguments {
  engine::JobSpec Spec;
  std::optional<std::int64_t> WaitSeconds;
  std::optional<bool> Preview;
};

struct JobStatusArguments {
  std::string ID;
  std::optional<std::int64_t> WaitSeconds;
  std::optional<bool> Preview;
};

struct ListJobsArguments {
  std::int64_t Limit = 0;
};

struct NoArguments {};

// The field tables of the tools.
std::span<const Field> RenderFields();
std::span<const Field> EditFields();
std::span<const Field> PreviewPromptFields();
std::span<const Field> JobStatusFields();
std::span<const Field> ListJobsFields();

// Decoders of arguments that passed their tool's schema check, so only a
// whole number out of its range can still fail. A job decoder reads every
// job field: the schema has already refused those its tool doesn't take.
platform::Result<JobArguments> DecodeJobArguments(const platform::Json& args);
platform::Result<JobStatusArguments> DecodeJobStatusArguments(const platform::Json& args);
platform::Result<ListJobsArguments> DecodeListJobsArguments(const platform::Json& args);
platform::Result<NoArguments> DecodeNoArguments(const platform::Json& args);

// The object schema of a field table: properties in table order,
// additionalProperties false, the required names in table order.
platform::Json SchemaOf(std::span<const Field> fields);

}  // namespace velmor::mcpserver
