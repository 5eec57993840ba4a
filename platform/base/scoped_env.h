#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/env.h"

namespace platform {

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) SetEnv(it->first.c_str(), it->second);
  }

  void Set(const char* name, std::optional<std::string> value) {
    saved_.push_back({name, GetEnv(name)});
    SetEnv(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace platform
