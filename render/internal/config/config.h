#pragma once

#include <string>
#include <string_view>

namespace velmor::config {

// The render program's settings, read once from the environment and the
// environment file. Never changed after Load.
struct Config {
  std::string EnvFile;         // the environment file that was consulted
  bool EnvFileFound = false;   // whether it could be opened
  std::string EnvFileProblem;  // why only part of it was read; empty when read whole
  std::string GeminiAPIKey;
  std::string GCPProjectID;
  std::string VertexLocation;         // "global" unless set
  std::string VertexCredentialsPath;  // cleaned; relative paths sit next to EnvFile
  std::string OutputDir;              // fallback folder for jobs without an input image
  std::string HistoryFile;            // JSON Lines job history
  std::string GeminiAPIBase;          // empty: the built-in endpoint
  std::string VertexAPIBase;          // empty: the regional endpoint
  bool FastRetry = false;             // short retry delays for tests and demos

  // True when VertexCredentialsPath names an existing entry that isn't a folder.
  bool VertexCredentialsExist() const;
};

// Reads the settings: a non-empty environment variable wins, else the
// environment file's value, else the default. Never fails.
Config Load();

// VELMOR_ENV_FILE (home-expanded) when non-empty, else
// ~/.config/velmor-render/.env.
std::string DefaultEnvFile();

// "~" and "~/rest" become the home folder joined with the rest; any other
// path comes back unchanged. An unknown home counts as the empty path.
std::string ExpandHome(std::string_view path);

}  // namespace velmor::config
