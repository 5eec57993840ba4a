/*
 * A scripted sketchup::Caller: each Call records the method and parameters under a lock and then
 * returns whatever the Answer gives for them. Returning and Failing build callers whose answer is
 * one fixed value, and Calls hands back a copy of the record for checks.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/internal/sketchup/client.h"

namespace oskel::mcpserver {

// An in-process stand-in for the link: records each call and answers with
// a scripted result or error.
class FakeCaller : public sketchup::Caller {
 public:
  struct Sent {
    std::string method;
    std::string params;
  };
  using Answer = std::function<platform::Result<std::string>(const Sent&)>;

  explicit FakeCaller(Answer answer) : answer_(std::move(answer)) {}
  static std::shared_ptr<FakeCaller> Returning(std::string result) {
    return std::make_shared<FakeCaller>([result](const Sent&) -> platform::Result<std::string> { return result; });
  }
  static std::shared_ptr<FakeCaller> Failing(platform::Error error) {
    return std::make_shared<FakeCaller>(
        [error](const Sent&) -> platform::Result<std::string> { return platform::Fail(error); });
  }

  // The context is ignored, and the lock is released before answer_ runs, so an answer may itself
  // call Calls.
  platform::Result<std::string> Call(const platform::Context&, std::string_view method,
                                     std::string_view params) override {
    Sent call{std::string(method), std::string(params)};
    {
      std::lock_guard lock(mu_);
      calls_.push_back(call);
    }
    return answer_(call);
  }

  std::vector<Sent> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  Answer answer_;
  // Mutable so that the const Calls can lock it.
  mutable std::mutex mu_;
  std::vector<Sent> calls_;
};

}  // namespace oskel::mcpserver
