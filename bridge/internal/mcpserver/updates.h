#pragma once

#include <string>

namespace oskel::mcpserver {

// Source of the update notice: a newer version than the installed one, or
// empty. Must return at once (it never waits for the network).
class Updates {
 public:
  virtual ~Updates() = default;
  virtual std::string Pending() = 0;
};

}  // namespace oskel::mcpserver
