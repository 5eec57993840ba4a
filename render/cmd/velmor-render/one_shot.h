#pragma once

#include "render/cmd/velmor-render/dispatch.h"

namespace velmor::cli {

// `render [flags]`: one job from the command line, waited for and printed
// as JSON; status 0 when it completed, 1 otherwise.
int RunRender(const Invocation& inv);

// `prompt [flags]`: the same preparation, printing what would be sent
// without calling any model.
int RunPrompt(const Invocation& inv);

// `doctor`: the configuration report, without secrets. Always status 0.
int RunDoctor(const Invocation& inv);

}  // namespace velmor::cli
