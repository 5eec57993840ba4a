// The loopback fake Gemini API as a program, for end-to-end tests that start
// velmor-render as a child process.
//
//   render_fake_gemini serve        prints the base URL on one line, then
//                                   answers until standard input closes
//   render_fake_gemini png PATH W H writes a grey W x H PNG to PATH
//
// How it answers depends on a marker in the brief, which reaches the request
// body inside the composed prompt:
//   [slow]   one 1600x1200 PNG after 6.5 s
//   [brief]  one 1600x1200 PNG after 1.5 s
//   [fail]   HTTP 400 "the brief was refused by the fake"
//   [huge]   one 12000x9000 PNG at once (an output the engine must shrink)
//   anything else: one 1600x1200 PNG at once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "tests/fake_gemini/fake_gemini.h"

namespace {

using velmor::testing::FakeGemini;
using velmor::testing::RecordedRequest;
using velmor::testing::ScriptedAnswer;

ScriptedAnswer AnswerFor(const RecordedRequest& req) {
  if (req.Body.find("[fail]") != std::string::npos) {
    return FakeGemini::ErrorJSON(400, "the brief was refused by the fake");
  }
  const bool huge = req.Body.find("[huge]") != std::string::npos;
  ScriptedAnswer image =
      FakeGemini::Images({huge ? FakeGemini::PNGPart(12000, 9000) : FakeGemini::PNGPart(1600, 1200)});
  if (req.Body.find("[slow]") != std::string::npos) image.Delay = std::chrono::milliseconds(6500);
  if (req.Body.find("[brief]") != std::string::npos) image.Delay = std::chrono::milliseconds(1500);
  return image;
}

int Serve() {
  FakeGemini fake;
  fake.SetHandler([](const RecordedRequest& req) { return std::optional(AnswerFor(req)); });
  std::cout << fake.BaseURL() << std::endl;
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}

int WritePNG(const char* path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  out << FakeGemini::PNG(width, height);
  return out.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "serve" && argc == 2) return Serve();
  if (command == "png" && argc == 5) return WritePNG(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::cerr << "usage: render_fake_gemini serve | png PATH WIDTH HEIGHT\n";
  return 2;
}
