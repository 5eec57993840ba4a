/*
 * Builds each line from the local-time prefix, the message and a line feed, then hands it to the
 * sink under the logger's mutex, so concurrent callers' lines reach the sink one whole line at a
 * time.
 */
#include "platform/base/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/base/civil_time.h"

namespace platform {

std::string LogTimePrefix() {
  std::time_t now = std::time(nullptr);
  std::tm local = LocalTime(now).fields;
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

Logger::Logger()
    : sink_([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      }) {}

Logger::Logger(Sink sink) : sink_(std::move(sink)) {}

void Logger::Log(std::string_view message) {
  std::string line = LogTimePrefix();
  line.append(message);
  // A message that already ends in a line feed gets no second one.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(mu_);
  sink_(line);
}

void Logger::Fatal(std::string_view message) {
  Log(message);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace platform
