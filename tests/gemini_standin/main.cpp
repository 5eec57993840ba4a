// gemini-standin: a loopback stand-in for the Gemini generateContent
// endpoint, for demonstrations without a key or network.
//
//   gemini-standin [-port N]        serve on 127.0.0.1 until killed; prints the base URL
//   gemini-standin -sample PATH     write a sample SketchUp-style capture

#include <cstdio>
#include <fstream>
#include <iostream>

#include <httplib.h>

#include "platform/flags/flags.h"
#include "render/internal/image/codecs.h"
#include "tests/gemini_standin/standin.h"

namespace {

int WriteSample(const std::string& path) {
  auto png = velmor::image::EncodePNG(velmor::standin::SampleCapture(1280, 800));
  if (!png) {
    std::cerr << "gemini-standin: " << png.error().Message() << "\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << *png;
  if (!out.flush()) {
    std::cerr << "gemini-standin: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}

int Serve(int port) {
  httplib::Server server;
  auto handle = [](const httplib::Request& req, httplib::Response& res) {
    std::string model = req.matches[1];
    auto answer = velmor::standin::AnswerFor(req.body, model);
    if (!answer) {
      res.status = 400;
      res.set_content("{\"error\":{\"message\":\"stand-in: " + answer.error().Message() + "\"}}", "application/json");
      return;
    }
    // Google's own content type; it also keeps the server from brotli-compressing
    // megabytes of base64 for a loopback client.
    res.set_content(*answer, "application/json; charset=UTF-8");
    std::fprintf(stderr, "gemini-standin: answered %s (%zu bytes in)\n", model.c_str(), req.body.size());
  };
  server.Post(R"(/v1beta/models/([^/:]+):generateContent)", handle);
  server.Post(R"(/v1/projects/[^/]+/locations/[^/]+/publishers/google/models/([^/:]+):generateContent)", handle);

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "gemini-standin: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "http://127.0.0.1:" << bound << std::endl;
  server.listen_after_bind();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string sample;
  platform::flags::FlagSet flags("gemini-standin");
  flags.Int(&port, "port", 0, "port on 127.0.0.1 (0: any free port)");
  flags.String(&sample, "sample", "", "write a sample capture PNG to this path and exit");
  flags.ParseOrExit(std::vector<std::string>(argv + 1, argv + argc));
  if (!sample.empty()) return WriteSample(sample);
  return Serve(port);
}
