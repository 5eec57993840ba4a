#pragma once

// The link's pieces that tests and fuzzers reach on their own.

#include <string>

#include "bridge/internal/sketchup/client.h"
#include "bridge/internal/sketchup/discovery.h"
#include "platform/base/error.h"

namespace oskel::sketchup {

// The discovery file's content, or the not-connected error when it can't be
// read or names no usable port and token.
platform::Result<Discovery> ReadDiscovery(const std::string& discovery_path);

// Reads a response line: its raw result when ok is true, else the error the
// extension sent (an empty ToolError when it sent none).
platform::Result<std::string> DecodeResponse(std::string line);

// The same in place: the line is kept, and the members of an object result
// are read in the one scan of the line.
platform::Result<RawResult> DecodeResponseInPlace(std::string line);

}  // namespace oskel::sketchup
