#include "lib/graphics.colors.h"

#include <cmath>

namespace lib {

namespace {

// The system colours of the platform's default scheme, by index, as red + green·2^8 +
// blue·2^16; this platform has no colour scheme of its own to consult.
constexpr TColor system_colors[] = {
    0xC8C8C8,  // scroll bar
    0x000000,  // desktop
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application workspace
    0xFF9933,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3D dark shadow
    0xE3E3E3,  // 3D light
    0x000000,  // info text
    0xE1FFFF,  // info background
    0xB5B5B5,  // (unused index)
    0xCC6600,  // hot light
    0xEAD1B9,  // gradient active caption
    0xF2E4D7,  // gradient inactive caption
    0xFF9933,  // menu highlight
    0xF0F0F0,  // menu bar
};

// 1/255 rounded to a 32-bit float.
constexpr float byte_factor = static_cast<float>(1.0 / 255.0);

std::uint8_t component_to_byte(float c) {
  double n = std::nearbyint(static_cast<double>(c) * 255.0);
  if (!(n > 0.0)) return 0;  // below 0, and NaN
  if (n > 255.0) return 255;
  return static_cast<std::uint8_t>(n);
}

}  // namespace

TColor color_to_rgb(TColor color) {
  if (color >= 0) return color;
  auto index = static_cast<std::uint32_t>(color) & 0xFF;
  if (index < std::size(system_colors)) return system_colors[index];
  return 0;
}

TSingleRGB::TSingleRGB(const TRGBA& c) {
  auto to_float = [](std::uint8_t n) {
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(byte_factor));
  };
  init(to_float(c.red), to_float(c.green), to_float(c.blue));
}

float TSingleRGB::luminance() const {
  double sum = static_cast<double>(r) + static_cast<double>(g) + static_cast<double>(b);
  return static_cast<float>(sum / 3.0);
}

TRGBA TSingleRGB::to_rgba() const {
  TRGBA c;
  c.init(component_to_byte(r), component_to_byte(g), component_to_byte(b), 255);
  return c;
}

TSingleRGB TSingleRGB::divided(float s) const {
  double rec = 1.0 / static_cast<double>(s);
  if (is_not_finite(rec)) throw EZeroDivide();
  double rs = static_cast<float>(rec);
  return each(*this, [&](int, double c) { return c * rs; });
}

}  // namespace lib
