// Studio controls as a client sends them: one "key=value" per line. The
// first line is the brief.

#include "fuzz/fuzz_support.h"
#include "render/internal/prompt/controls.h"
#include "render/internal/prompt/controls_internal.h"
#include "render/internal/prompt/studio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::prompt;
  auto lines = fuzz::Split(fuzz::AsText(data, size), '\n');
  if (lines.empty()) return 0;
  ControlMap controls;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    // Lines without '=' are skipped, and a repeated key keeps its last value. The value keeps any
    // further '=': "a=b=c" gives key "a" and value "b=c".
    controls[lines[i].substr(0, eq)] = lines[i].substr(eq + 1);
  }

  // Whatever the controls hold, exactly one of the two subjects must come back.
  auto subject = ResolveSubject(controls);
  fuzz::Require(subject == kSubjectInterior || subject == kSubjectExterior, "interior or exterior");
  (void)BuildStudioPrompt("render", lines[0], controls);
  for (const auto& [key, value] : controls) {
    (void)DescribeControl(key, value, subject);
    (void)IsSkippableControlValue(value);
  }
  (void)DescribeAll(controls, OrderedKeys(controls, [](std::string_view) { return true; }), subject);
  return 0;
}
