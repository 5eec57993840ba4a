// Writes the binary seed inputs (images, archives and a credentials file
// with a private key made for the run) of the fuzz targets into
// <folder>/<target>/, made with the same libraries that read them.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <webp/encode.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/json/json.h"
#include "render/internal/image/codecs.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using velmor::image::Pixels;

// A gradient with some noise, so the encoders use more than one code path.
Pixels Gradient(int width, int height, int channels) {
  // Each pixel's colour bytes come from x, y, the channel and a small noise term. With four
  // channels the colour is multiplied by an alpha that ramps across each row.
  Pixels p = Pixels::Allocate(width, height, channels);
  // The fixed start and linear congruential step give the same image on every run. noise >> 28
  // adds between 0 and 15.
  unsigned noise = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = p.Row(y);
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Alpha runs from 0 at x = 0 toward 255. For example, with width 16, x = 8 gives 255*8/16 =
      // 127.
      std::uint8_t alpha = channels == 4 ? static_cast<std::uint8_t>(255 * x / width) : 255;
      for (int c = 0; c < 3; ++c) {
        // y*255/height*c is evaluated as ((y*255)/height)*c, so channel 0 varies only with x. For
        // example, x=8, w=16, y=4, h=9, c=2 gives 127 + 113*2 = 353 plus noise, and % 256 gives 97
        // plus noise.
        int v = (x * 255 / width + y * 255 / height * c + static_cast<int>(noise >> 28)) % 256;
        // The colour is scaled by alpha, so a pixel with alpha 0 stores black.
        row[x * channels + c] = static_cast<std::uint8_t>(v * alpha / 255);  // premultiplied
      }
      if (channels == 4) row[x * channels + 3] = alpha;
    }
  }
  return p;
}

std::string WebP(int width, int height, bool lossless) {
  Pixels p = Gradient(width, height, 4);
  std::uint8_t* out = nullptr;
  // The stride passed to libwebp is the row length in bytes, which can differ from width times
  // four.
  int stride = static_cast<int>(p.Stride());
  std::size_t size = lossless ? WebPEncodeLosslessRGBA(p.Data.get(), width, height, stride, &out)
                              : WebPEncodeRGBA(p.Data.get(), width, height, stride, 75.0f, &out);
  // Both libwebp encoders return 0 on failure, and the lossy one uses quality 75.
  fuzz::Require(size > 0, "encode WebP");
  // The bytes are copied out before WebPFree, because libwebp allocated the buffer.
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

void WriteZip(const std::string& path, const std::vector<test_support::ZipEntry>& entries) {
  // An empty message from MakeZip counts as success.
  fuzz::Require(test_support::MakeZip(path, entries).empty(), "write archive");
}

void Put(const fs::path& folder, const std::string& name, const std::string& bytes) {
  // create_directories does nothing when the folder already exists, so every Put can call it.
  fs::create_directories(folder);
  fuzz::WriteFile((folder / name).string(), bytes);
}

// The seeds use sizes that are not multiples of 8, such as 7x5 and 41x23, and both JPEG qualities,
// 80 and 40.
void WriteImages(const fs::path& root) {
  auto png_rgb = velmor::image::EncodePNG(Gradient(7, 5, 3));
  auto png_rgba = velmor::image::EncodePNG(Gradient(16, 9, 4));
  auto jpeg_small = velmor::image::EncodeJPEG(Gradient(16, 16, 3), 80);
  auto jpeg_odd = velmor::image::EncodeJPEG(Gradient(41, 23, 3), 40);
  fuzz::Require(png_rgb && png_rgba && jpeg_small && jpeg_odd, "encode seed images");
  std::string webp_lossy = WebP(16, 16, false), webp_lossless = WebP(9, 7, true);

  Put(root / "png_decode_fuzz", "rgb.png", *png_rgb);
  Put(root / "png_decode_fuzz", "rgba.png", *png_rgba);
  Put(root / "jpeg_decode_fuzz", "small.jpg", *jpeg_small);
  Put(root / "jpeg_decode_fuzz", "odd.jpg", *jpeg_odd);
  Put(root / "webp_decode_fuzz", "lossy.webp", webp_lossy);
  Put(root / "webp_decode_fuzz", "lossless.webp", webp_lossless);
  // The sniff target gets one seed of each format and each WebP kind. png_rgba and jpeg_odd are
  // left out.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{{"rgb.png", *png_rgb},
                                                                                    {"small.jpg", *jpeg_small},
                                                                                    {"lossy.webp", webp_lossy},
                                                                                    {"lossless.webp", webp_lossless}}) {
    Put(root / "image_sniff_fuzz", name, bytes);
  }
}

// The first archive holds a folder entry, a stored file, a compressed 300-byte file and an
// executable script. Each of the others holds one or two entries whose names or modes extraction
// must handle: a leading "..", backslash steps, an absolute path, a symlink, and a folder marked
// only by its mode.
void WriteArchives(const fs::path& root) {
  fs::path dir = root / "zip_extract_fuzz";
  fs::create_directories(dir);
  WriteZip((dir / "package.zip").string(),
           {{.name = "oskel_model/", .folder = true},
            {.name = "oskel_model/main.rb", .data = "puts 'hi'\n", .stored = true},
            {.name = "oskel_model/lib/tool.rb", .data = std::string(300, 'x') + "\n"},
            {.name = "install.sh", .data = "#!/bin/sh\necho ok\n", .mode = S_IFREG | 0755}});
  WriteZip((dir / "dot-dot.zip").string(), {{.name = "../escape.txt", .data = "out", .stored = true}});
  WriteZip((dir / "backslash.zip").string(), {{.name = "a\\..\\..\\escape.txt", .data = "out", .stored = true}});
  WriteZip((dir / "absolute.zip").string(), {{.name = "/tmp/velmor-fuzz-absolute.txt", .data = "out"}});
  WriteZip((dir / "symlink.zip").string(),
           {{.name = "link", .data = "/etc/passwd", .mode = S_IFLNK | 0777, .stored = true},
            {.name = "dir-by-mode", .data = "", .mode = S_IFDIR | 0755}});
}

// A service-account file around a fresh RSA key: keys are made, never kept
// in the tree.
void WriteCredentials(const fs::path& root) {
  // The key is 1024 bits and new on each run, so this seed file differs every time.
  EVP_PKEY* key = EVP_RSA_gen(1024);
  fuzz::Require(key != nullptr, "make an RSA key");
  BIO* bio = BIO_new(BIO_s_mem());
  fuzz::Require(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write the key");
  char* pem = nullptr;
  // The returned pointer points into the BIO's own buffer and is not NUL-terminated. The key text
  // is therefore copied with len before BIO_free.
  long len = BIO_get_mem_data(bio, &pem);
  platform::Json file = {{"type", "service_account"},
                         {"project_id", "fuzz-project"},
                         {"private_key_id", "kid-1"},
                         {"private_key", std::string(pem, static_cast<std::size_t>(len))},
                         {"client_email", "fuzz@fuzz-project.iam.gserviceaccount.com"},
                         {"token_uri", "http://127.0.0.1:1/token"}};
  BIO_free(bio);
  EVP_PKEY_free(key);
  // The JSON is written with an indent of 2.
  Put(root / "gcp_credentials_fuzz", "service_account.json", platform::WriteJSON(file, {.indent = 2}));
}

}  // namespace

// Takes exactly one argument, the seed folder. A wrong count exits with 2, and any failed step
// aborts through Require instead of returning.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  WriteImages(argv[1]);
  WriteArchives(argv[1]);
  WriteCredentials(argv[1]);
  return 0;
}
