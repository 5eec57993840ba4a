// A stand-alone fake Oskel Model extension for end-to-end tests and
// benchmarks. Usage: fake_sketchup_extension <folder> [capture-bytes]
// Writes <folder>/sketchup.json, prints "ready" and serves until standard
// input closes. capture_viewport answers with an image of capture-bytes
// bytes (a 1x1 PNG when 0 or absent); set_title_block with a preview image
// and its fields; every other method echoes its method and params.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/base64/base64.h"
#include "platform/json/json.h"
#include "tests/fake_sketchup/fake_extension.h"

namespace {

using oskel::testing::FakeExtension;
using oskel::testing::Reply;
using oskel::testing::Request;

const char kTinyPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake_sketchup_extension <folder> [capture-bytes]\n");
    return 2;
  }
  std::size_t capture_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
  std::string capture_data = kTinyPng;
  std::string capture_mime = "image/png";
  if (capture_bytes > 0) {
    std::string bytes(capture_bytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    capture_data = platform::base64::Encode(bytes);
    capture_mime = "image/jpeg";
  }

  FakeExtension fake(argv[1]);
  fake.SetScript([&](const Request& r) {
    std::string method = r.Method();
    if (method == "capture_viewport") {
      std::string view = "current";
      if (r.parsed["params"].is_object() && r.parsed["params"].value("view", "") != "") {
        view = r.parsed["params"]["view"];
      }
      return Reply::Ok(r.Id(), R"({"mime_type":")" + capture_mime + R"(","width":1024,"height":768,"view":")" + view +
                                   R"(","data_base64":")" + capture_data + "\"}");
    }
    if (method == "set_title_block") {
      return Reply::Ok(r.Id(), std::string(R"({"ok":true,"image":{"mime_type":"image/png","data_base64":")") +
                                   kTinyPng + R"("},"fields":["ngay","ty_le"]})");
    }
    nlohmann::json echo = {{"method", method}, {"params", r.parsed["params"]}};
    return Reply::Ok(r.Id(), echo.dump());
  });
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
