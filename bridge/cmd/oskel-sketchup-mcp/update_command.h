#pragma once

#include <memory>
#include <string>

#include "bridge/internal/update/update.h"
#include "platform/base/error.h"

namespace oskel {

// Where a release package keeps its installer, relative to the unpack folder.
inline constexpr char kInstallerPath[] = "oskel_model/cai-dat/cai-dat-windows.ps1";

inline constexpr char kUpdateUsage[] = "dùng: oskel-sketchup-mcp update check | update download <thư mục>";

// `update check` and `update download <folder>`: one JSON line on standard
// output. Returns the exit status: 0 when ok, 1 when not, 2 (after the usage
// line on standard error) for a sub-command it doesn't know.
int UpdateCommand(const std::string& subcommand, const std::string& argument);

// The update checker of this program: the feed from OSKEL_UPDATE_URL or the
// built-in one, the built-in keys plus the extra ones, the state in the
// user's configuration folder.
platform::Result<std::unique_ptr<update::Checker>> NewUpdater();

}  // namespace oskel
