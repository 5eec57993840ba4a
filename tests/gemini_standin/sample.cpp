#include <cmath>
#include <cstdlib>

#include "tests/gemini_standin/standin.h"

namespace velmor::standin {
namespace {

struct Colour {
  std::uint8_t r, g, b;
};

// Flat SketchUp-like face colours.
constexpr Colour kBackWall{214, 206, 190};
constexpr Colour kSideWall{196, 188, 172};
constexpr Colour kCeiling{236, 234, 228};
constexpr Colour kFloor{150, 112, 80};
constexpr Colour kWindow{170, 205, 232};
constexpr Colour kSofa{86, 99, 76};
constexpr Colour kSofaTop{104, 118, 92};
constexpr Colour kRug{180, 160, 130};
constexpr Colour kEdge{20, 20, 20};

}  // namespace

image::Pixels SampleCapture(int width, int height) {
  image::Pixels out = image::Pixels::Allocate(width, height, 3);
  const double back = 0.45;          // back wall's half size, as a share of the half image
  const double edge = 2.5 / height;  // line width in the same units
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = out.Row(y);
    for (int x = 0; x < width; ++x) {
      // One-point perspective around the image centre.
      double u = (x - width / 2.0) / (width / 2.0);
      double v = (y - height / 2.0) / (height / 2.0);
      double au = std::abs(u), av = std::abs(v);
      Colour c;
      bool on_edge = false;
      if (au <= back && av <= back) {
        c = kBackWall;
        on_edge = back - au < edge || back - av < edge;
        if (u > -0.3 && u < 0.3 && v > -0.32 && v < 0.05) {
          c = kWindow;
          on_edge = std::abs(u) > 0.3 - edge || v < -0.32 + edge || v > 0.05 - edge || std::abs(u) < edge / 2;
        }
      } else if (av >= au) {
        c = v > 0 ? kFloor : kCeiling;
        on_edge = std::abs(av - au) < edge;
      } else {
        c = kSideWall;
        on_edge = std::abs(av - au) < edge;
      }
      // A rug and a sofa standing on the floor in front of the back wall.
      if (v > 0.62 && v < 0.9 && au < 0.5 && av >= au * 0.9) {
        c = kRug;
        on_edge = on_edge || v < 0.62 + edge || v > 0.9 - edge || au > 0.5 - edge;
      }
      if (u > -0.32 && u < 0.32 && v > 0.2 && v < 0.6) {
        bool top = v < 0.3;
        c = top ? kSofaTop : kSofa;
        on_edge = std::abs(u) > 0.32 - edge || v < 0.2 + edge || v > 0.6 - edge || std::abs(v - 0.3) < edge / 2;
      }
      if (on_edge) c = kEdge;
      row[x * 3] = c.r;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.b;
    }
  }
  return out;
}

}  // namespace velmor::standin
