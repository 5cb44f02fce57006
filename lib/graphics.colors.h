// Colour records: three byte colours in different byte orders and a colour of three 32-bit
// floats from 0 to 1, with the conversions between them and the platform's TColor.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "lib/math.fpu.h"

namespace lib {

static_assert(std::endian::native == std::endian::little, "the word views read bytes low first");

// The platform's colour: 0 or more is red + green·2^8 + blue·2^16; a negative value names a
// system colour by its low byte.
using TColor = std::int32_t;

// A TColor with a system colour resolved to its current red, green and blue; other values are
// returned as they are.
TColor color_to_rgb(TColor color);

// Conversions from TColor take exactly a TColor, so that no float or wider integer turns into
// a colour on its way.
template <class C>
concept color_value = std::same_as<C, TColor>;

namespace detail {
constexpr TColor rgb_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return r + g * 0x100 + b * 0x10000;
}
// Byte k (0: red, 1: green, 2: blue) of a colour with its system colour resolved.
inline std::uint8_t rgb_byte(TColor color, int k) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(color_to_rgb(color)) >> (8 * k));
}
}  // namespace detail

struct TBGR {
  union {
    struct {
      std::uint8_t B_byte, G_byte, R_byte;
    };
    struct {
      std::uint8_t b, g, r;
    };
    struct {
      std::uint8_t blue, green, red;
    };
    std::uint8_t items[3] = {};
  };

  TBGR() = default;
  template <color_value C>
  TBGR(C color) {
    init(detail::rgb_byte(color, 0), detail::rgb_byte(color, 1), detail::rgb_byte(color, 2));
  }
  void init(std::uint8_t aR, std::uint8_t aG, std::uint8_t aB) {
    red = aR;
    green = aG;
    blue = aB;
  }
  operator TColor() const { return detail::rgb_color(red, green, blue); }
};

struct TBGRA {
  union {
    struct {
      std::uint8_t B_byte, G_byte, R_byte, A_byte;
    };
    struct {
      std::uint16_t BG_word, RA_word;
    };
    std::uint32_t value = 0;
  };

  TBGRA() = default;
  template <color_value C>
  TBGRA(C color) {
    init(detail::rgb_byte(color, 0), detail::rgb_byte(color, 1), detail::rgb_byte(color, 2), 255);
  }
  void init(std::uint8_t aR, std::uint8_t aG, std::uint8_t aB, std::uint8_t aA) {
    R_byte = aR;
    G_byte = aG;
    B_byte = aB;
    A_byte = aA;
  }
  operator TColor() const { return detail::rgb_color(R_byte, G_byte, B_byte); }
};

struct TRGBA {
  union {
    struct {
      std::uint8_t red, green, blue, alpha;
    };
    struct {
      std::uint8_t R_byte, G_byte, B_byte, A_byte;
    };
    struct {
      std::uint16_t RG_word, BA_word;
    };
    std::uint32_t value = 0;
  };

  TRGBA() = default;
  template <color_value C>
  TRGBA(C color) {
    value = static_cast<std::uint32_t>(color_to_rgb(color));
    alpha = 255;
  }
  // Alpha 0.
  TRGBA(const TBGR& c) { init(c.red, c.green, c.blue, 0); }
  TRGBA(const TBGRA& c) { init(c.R_byte, c.G_byte, c.B_byte, c.A_byte); }
  void init(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    red = r;
    green = g;
    blue = b;
    alpha = a;
  }
  operator TColor() const { return detail::rgb_color(red, green, blue); }
  operator TBGR() const {
    TBGR c;
    c.init(red, green, blue);
    return c;
  }
  operator TBGRA() const {
    TBGRA c;
    c.init(red, green, blue, alpha);
    return c;
  }
  // The four bytes exactly.
  friend bool operator==(const TRGBA& a, const TRGBA& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  }
};

// Three 32-bit components meant to lie from 0 to 1; each result component is computed in 64
// bits and rounded once. Nothing clamps except the conversion to bytes.
struct TSingleRGB {
  union {
    struct {
      float r, g, b;
    };
    struct {
      float red, green, blue;
    };
    float elements[3];
    float items[3] = {};
  };

  TSingleRGB() = default;
  TSingleRGB(float aR, float aG, float aB) { init(aR, aG, aB); }
  // Each byte times the 32-bit rounding of 1/255; alpha ignored.
  TSingleRGB(const TRGBA& c);
  template <color_value C>
  TSingleRGB(C color) : TSingleRGB(TRGBA(color)) {}

  void init(float aR, float aG, float aB) {
    r = aR;
    g = aG;
    b = aB;
  }
  void init(float luminance) { r = g = b = luminance; }
  // (r + g + b) / 3 in 64 bits, rounded once.
  float luminance() const;

  // Each component to the byte nearest to c·255 (ties to even), clamped to 0..255; NaN is 0.
  // Alpha 255.
  operator TRGBA() const { return to_rgba(); }
  operator TColor() const { return to_rgba(); }
  operator TBGR() const { return to_rgba(); }

  // Exact: 0 equals -0, a NaN equals nothing.
  friend bool operator==(const TSingleRGB& a, const TSingleRGB& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
  }
  friend TSingleRGB operator+(const TSingleRGB& a, const TSingleRGB& b) {
    return each(a, [&](int i, double c) { return c + b.items[i]; });
  }
  friend TSingleRGB operator-(const TSingleRGB& a, const TSingleRGB& b) {
    return each(a, [&](int i, double c) { return c - b.items[i]; });
  }
  friend TSingleRGB operator*(const TSingleRGB& a, const TSingleRGB& b) {
    return each(a, [&](int i, double c) { return c * b.items[i]; });
  }
  // The scalar on the right only, taken as a 32-bit float (a template, so that no scalar
  // goes through the TColor conversion instead).
  template <class S>
  requires std::is_arithmetic_v<S>
  friend TSingleRGB operator+(const TSingleRGB& a, S s) {
    double w = static_cast<float>(s);
    return each(a, [&](int, double c) { return c + w; });
  }
  template <class S>
  requires std::is_arithmetic_v<S>
  friend TSingleRGB operator-(const TSingleRGB& a, S s) {
    double w = static_cast<float>(s);
    return each(a, [&](int, double c) { return c - w; });
  }
  template <class S>
  requires std::is_arithmetic_v<S>
  friend TSingleRGB operator*(const TSingleRGB& a, S s) {
    double w = static_cast<float>(s);
    return each(a, [&](int, double c) { return c * w; });
  }
  // Multiplies by the reciprocal rounded to 32 bits; EZeroDivide when it is not finite.
  template <class S>
  requires std::is_arithmetic_v<S>
  friend TSingleRGB operator/(const TSingleRGB& a, S s) { return a.divided(static_cast<float>(s)); }

 private:
  TRGBA to_rgba() const;
  TSingleRGB divided(float s) const;
  template <class F>
  static TSingleRGB each(const TSingleRGB& a, F f) {
    TSingleRGB out;
    for (int i = 0; i < 3; ++i)
      out.items[i] = static_cast<float>(f(i, static_cast<double>(a.items[i])));
    return out;
  }
};

}  // namespace lib
