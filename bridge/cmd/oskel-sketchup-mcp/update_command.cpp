/*
 * Runs the "update" sub-command and builds this program's update checker. UpdateCommand checks the
 * sub-command, lets Run ask the checker and, for a download, fetch the release, then prints the
 * result map as one JSON line and turns its "ok" member into the exit status. NewUpdater puts the
 * feed address, the merged keys, the running version and a state folder under the user's
 * configuration folder into one checker config, with MergeKeys reading the extra keys.
 */
#include "bridge/cmd/oskel-sketchup-mcp/update_command.h"
#include "bridge/cmd/oskel-sketchup-mcp/update_command_internal.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "bridge/internal/mcpserver/texts.h"
#include "platform/base/env.h"
#include "platform/base/text.h"
#include "platform/base/utf16.h"
#include "platform/fs/folders.h"
#include "platform/json/json.h"

namespace oskel {
namespace {

using platform::Json;

// Keys in ascending order, as the command's callers expect.
using Output = std::map<std::string, Json>;

// An empty list becomes JSON null, so "notes" is always present in the check output but never
// holds an empty array.
Json NotesOrNull(const std::vector<std::string>& notes) {
  if (notes.empty()) return nullptr;
  Json list = Json::array();
  for (const auto& n : notes) list.push_back(n);
  return list;
}

// Every return carries "ok"; each failure keeps it false and adds "error" with the failing step's
// message. A check always reports what the feed said, while a download goes ahead only when the
// feed names a newer version.
Output Run(const std::string& subcommand, const std::string& argument) {
  Output out{{"ok", false}};
  auto checker = NewUpdater();
  if (!checker) {
    out["error"] = checker.error().Message();
    return out;
  }
  auto result = (*checker)->Check(platform::Context::Background());
  if (!result) {
    out["error"] = result.error().Message();
    return out;
  }
  const std::string current = mcpserver::kVersion;
  if (subcommand == "check") {
    return {{"available", result->Available(current)},
            {"current", current},
            {"latest", result->Latest},
            {"notes", NotesOrNull(result->Manifest.Notes)},
            {"ok", true}};
  }
  // An empty Latest counts as nothing to download, and Newer is not asked.
  if (result->Latest.empty() || !update::Newer(result->Latest, current)) {
    out["error"] = "Máy đang chạy bản mới nhất (" + current + ").";
    return out;
  }
  auto got = (*checker)->Download(platform::Context::Background(), argument, kInstallerPath, result->Manifest);
  if (!got) {
    out["error"] = got.error().Message();
    return out;
  }
  return {{"installer", got->Installer}, {"ok", true}, {"rbz", got->Package}, {"version", got->Version}};
}

}  // namespace

int UpdateCommand(const std::string& subcommand, const std::string& argument) {
  // "download" needs a non-empty folder; anything else, including no sub-command, gets the usage
  // line and status 2 before any checker is made.
  if (subcommand != "check" && !(subcommand == "download" && !argument.empty())) {
    std::fprintf(stderr, "%s\n", kUpdateUsage);
    return 2;
  }
  Output out = Run(subcommand, argument);
  Json doc = Json::object();
  for (const auto& [key, value] : out) doc[key] = value;
  std::printf("%s\n", platform::WriteJSON(doc, {.indent = 0, .escape_html = true}).c_str());
  std::fflush(stdout);
  return out["ok"] == true ? 0 : 1;
}

platform::Result<std::unique_ptr<update::Checker>> NewUpdater() {
  auto config_dir = platform::fs::UserConfigDir();
  if (!config_dir) {
    std::string message = "không tìm được thư mục cấu hình của người dùng (" + config_dir.error().Message() + ")";
    return platform::Fail(platform::Error(std::move(message), nullptr, std::move(config_dir).error()));
  }
  update::Config config;
  std::string url = platform::GetEnv("OSKEL_UPDATE_URL").value_or("");
  config.URL = !url.empty() ? url : std::string(update::DefaultFeedURL());
  config.Keys = MergeKeys(update::BuiltinKeys(), update::ExtraReleaseKeys());
  config.Current = mcpserver::kVersion;
  config.StateDir = platform::PathToUTF8(platform::PathFromUTF8(*config_dir) / "Oskel Model");
  return update::New(std::move(config));
}

// Each comma-separated piece is trimmed as a whole and split at its first '=': "a=1, b=x=y" gives
// a→"1" and b→"x=y". Pieces without '=' are skipped, so an empty extra leaves the table unchanged.
update::KeyTable MergeKeys(const update::KeyTable& table, std::string_view extra) {
  update::KeyTable merged = table;
  while (true) {
    auto comma = extra.find(',');
    std::string_view piece = platform::TrimSpace(extra.substr(0, comma));
    if (auto eq = piece.find('='); eq != std::string_view::npos) {
      merged[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
    }
    if (comma == std::string_view::npos) break;
    extra.remove_prefix(comma + 1);
  }
  return merged;
}

}  // namespace oskel
