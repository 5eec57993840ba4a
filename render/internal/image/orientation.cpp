/*
 * Reads the EXIF orientation of a JPEG or PNG and turns decoded pixels to match it.
 * ReadOrientation picks the container by its signature, walks JPEG segments or PNG chunks up to
 * the image data, and hands the Exif payload to a TIFF directory reader. Any failed bound or
 * format check gives kUpright. UprightSize and TurnUpright apply the value: the first swaps the
 * sides for 5..8, the second maps each shown pixel back to a stored one.
 */
#include "render/internal/image/orientation.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace velmor::image {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

// The caller must make sure the four bytes from `at` lie inside d; nothing is checked here.
std::uint32_t BigEndian32(std::string_view d, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + at;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A TIFF structure's reader in its own byte order; every read is checked
// against the structure's end by the caller.
struct Tiff {
  std::string_view data;
  bool bigEndian;

  // No bounds check here; callers test against data.size() first.
  std::uint16_t U16(std::size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + at;
    return static_cast<std::uint16_t>(bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
  }
  // Composed from two U16 halves in file order, so in little-endian the half at `at` is the low
  // one: bytes 01 00 00 00 under "II" give hi 1, lo 0, result 1.
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t hi = U16(at), lo = U16(at + 2);
    return bigEndian ? (hi << 16) | lo : (lo << 16) | hi;
  }
};

// The Orientation entry of the first image directory (IFD0).
int OrientationInTiff(std::string_view data) {
  // Eight bytes are needed: byte order, the number 42 and the offset of IFD0.
  if (data.size() < 8) return kUpright;
  Tiff tiff{data, false};
  if (data.starts_with("MM")) {
    tiff.bigEndian = true;
  } else if (!data.starts_with("II")) {
    return kUpright;
  }
  if (tiff.U16(2) != 42) return kUpright;
  // Held in 64 bits so that ifd + 2 can't wrap for an offset near 2^32.
  const std::uint64_t ifd = tiff.U32(4);
  // An offset below 8 would place the directory inside the header.
  if (ifd < 8 || ifd + 2 > data.size()) return kUpright;
  const std::uint16_t count = tiff.U16(ifd);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each entry is 12 bytes (tag, type, count, value) after the 2-byte entry count; a directory
    // cut short ends the search rather than reading past the data.
    const std::uint64_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > data.size()) break;
    if (tiff.U16(entry) != kOrientationTag) continue;
    // Only a single SHORT fits inline in the 4-byte value field at entry + 8; any other type or
    // count gives upright rather than following an offset.
    if (tiff.U16(entry + 2) != kTypeShort || tiff.U32(entry + 4) != 1) return kUpright;
    const int value = tiff.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : kUpright;
  }
  return kUpright;
}

int OrientationInJpeg(std::string_view data) {
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  // Starts after the two-byte SOI marker that ReadOrientation matched.
  std::size_t pos = 2;
  // Each step needs four bytes: the marker and its length.
  while (pos + 4 <= data.size()) {
    // A byte other than 0xFF where a marker belongs means the walk has lost its place.
    if (at(pos) != 0xFF) return kUpright;
    const std::uint8_t marker = at(pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // Image data or its end: the metadata segments are all before.
    if (marker == 0xDA || marker == 0xD9) return kUpright;
    // TEM, RST0..7 and SOI carry no length field and take two bytes.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    // The length counts itself but not the marker: with 0x0010 at pos 2 the payload is 14 bytes
    // from 6 and the next marker sits at 20.
    const std::size_t length = (std::size_t{at(pos + 2)} << 8) | at(pos + 3);
    // Below 2, length - 2 would wrap; the end check keeps the segment inside the file.
    if (length < 2 || pos + 2 + length > data.size()) return kUpright;
    const std::string_view segment = data.substr(pos + 4, length - 2);
    if (marker == 0xE1 && segment.starts_with(std::string_view("Exif\0\0", 6))) {
      // Only the first Exif APP1 segment is read; TIFF offsets count from just after "Exif\0\0".
      return OrientationInTiff(segment.substr(6));
    }
    pos += 2 + length;
  }
  return kUpright;
}

int OrientationInPng(std::string_view data) {
  // Chunks begin after the 8-byte signature.
  std::size_t pos = 8;
  // Each chunk has 12 bytes of framing: length, type and CRC around its data.
  while (pos + 12 <= data.size()) {
    const std::uint32_t length = BigEndian32(data, pos);
    const std::string_view type = data.substr(pos + 4, 4);
    if (type == "IDAT" || type == "IEND") return kUpright;
    // Written as a subtraction so a huge length can't overflow; the loop condition keeps it from
    // going below zero.
    if (length > data.size() - pos - 12) return kUpright;
    if (type == "eXIf") {
      const auto* typed = reinterpret_cast<const Bytef*>(data.data() + pos + 4);
      // The CRC covers the type and the data, length + 4 bytes starting at the type.
      const auto crc = static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), typed, std::size_t{length} + 4));
      // A damaged ancillary chunk is dropped, as decoders do.
      if (crc != BigEndian32(data, pos + 8 + length)) return kUpright;
      return OrientationInTiff(data.substr(pos + 8, length));
    }
    // The check above keeps pos at or below data.size().
    pos += std::size_t{length} + 12;
  }
  return kUpright;
}

}  // namespace

int ReadOrientation(std::string_view data) {
  if (data.starts_with("\xff\xd8")) return OrientationInJpeg(data);
  if (data.starts_with("\x89PNG\r\n\x1a\n")) return OrientationInPng(data);
  return kUpright;
}

// Orientations 5..8 are quarter turns or transposes, so 48x32 stored under 6 is shown as 32x48;
// every other value, in range or not, keeps the size.
PixelSize UprightSize(PixelSize stored, int orientation) {
  if (orientation >= 5 && orientation <= 8) return {stored.Height, stored.Width};
  return stored;
}

// Walks the destination and fetches each pixel's stored source; channels are kept and any
// orientation outside 2..8 copies the image unchanged.
Pixels TurnUpright(const Pixels& stored, int orientation) {
  const PixelSize size = UprightSize({stored.Width, stored.Height}, orientation);
  Pixels out = Pixels::Allocate(size.Width, size.Height, stored.Channels);
  const int last_x = stored.Width - 1, last_y = stored.Height - 1;
  const std::size_t bpp = static_cast<std::size_t>(stored.Channels);
  for (int v = 0; v < size.Height; ++v) {
    std::uint8_t* to = out.Row(v);
    for (int u = 0; u < size.Width; ++u, to += bpp) {
      // The stored pixel shown at (u, v).
      int x = u, y = v;
      switch (orientation) {
        case 2:
          x = last_x - u;
          break;
        case 3:
          x = last_x - u, y = last_y - v;
          break;
        case 4:
          y = last_y - v;
          break;
        case 5:
          x = v, y = u;
          break;
        case 6:
          // Example for stored {"ABC","DEF"} under 6: shown (0,0) reads x 0, y last_y 1, which is
          // D, the first letter of "DA".
          x = v, y = last_y - u;
          break;
        case 7:
          x = last_x - v, y = last_y - u;
          break;
        case 8:
          x = last_x - v, y = u;
          break;
        default:
          break;
      }
      std::memcpy(to, stored.Row(y) + static_cast<std::size_t>(x) * bpp, bpp);
    }
  }
  return out;
}

}  // namespace velmor::image
