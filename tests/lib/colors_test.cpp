/*
 * Checks the colour records and the conversions between them: float channels, byte records in
 * red-first and blue-first order, and the packed integer TColor. The tests go through the implicit
 * conversions by initialising one type from another, then look at bytes, words or bit patterns.
 * Alpha depends on the source: it becomes 255 from floats and from TColor, 0 from the three-byte
 * record, and is kept between the four-byte ones. Float results are compared exactly throughout.
 */
#include "lib/graphics.colors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using lib::TBGR;
using lib::TBGRA;
using lib::TColor;
using lib::TRGBA;
using lib::TSingleRGB;

// Comparing patterns tells 0.0 from -0.0 and shows differences in the last bit that a printed
// decimal may hide.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(Colors, SingleToBytesRoundsTiesToEvenAndClamps) {
  struct Case {
    float c;
    int byte;
  };
  // The channel is scaled by 255 and rounded: 0.5 gives 127.5, a tie that goes to the even 128,
  // and 0.002 gives 0.51 and so 1. Values outside 0 to 1 are clamped, and NaN ends as 0.
  const Case cases[] = {
      {1.0f, 255},
      {0.5f, 128},
      {0.0f, 0},
      {0.002f, 1},
      {0.999f, 255},
      {1.5f, 255},
      {-0.2f, 0},
      {-0.0f, 0},
      {std::nanf(""), 0},
      {std::numeric_limits<float>::infinity(), 255},
      {-std::numeric_limits<float>::infinity(), 0},
      {0.5f / 255.0f, 1},  // 0.50000003: just past the tie
  };
  for (const Case& c : cases) {
    TRGBA rgba = TSingleRGB(c.c, 0, 0);
    EXPECT_EQ(rgba.red, c.byte) << c.c;
    EXPECT_EQ(rgba.alpha, 255);
  }
}

TEST(Colors, SingleToColorAndBack) {
  TSingleRGB orange(1.0f, 0.5f, 0.0f);
  TRGBA rgba = orange;
  // Red is the lowest byte, so FF, 80, 00 and alpha FF read as 0xFF0080FF. TColor leaves alpha
  // out: 255 + 128 * 256 = 33023.
  EXPECT_EQ(rgba.value, 0xFF0080FFu);
  TColor color = orange;
  EXPECT_EQ(color, 33023);
  TBGR bgr = orange;
  EXPECT_EQ(bgr.green, 128);

  TSingleRGB back = TColor{33023};
  EXPECT_EQ(back.r, 1.0f);
  // Green does not return to 0.5: it was rounded to 128, and 128 / 255 is about 0.50196.
  EXPECT_EQ(bits(back.g), bits(0.501960813999176f));
  EXPECT_EQ(back.b, 0.0f);
  TSingleRGB from_bytes = TRGBA(TColor{255 << 16});
  EXPECT_EQ(from_bytes.blue, 1.0f);  // exactly
}

TEST(Colors, ByteRecordConversions) {
  TBGR bgr;
  bgr.init(10, 20, 30);
  EXPECT_EQ(bgr.R_byte, 10);
  EXPECT_EQ(bgr.items[0], 30);  // blue first
  EXPECT_EQ(static_cast<TColor>(bgr), 10 + 20 * 256 + 30 * 65536);
  TRGBA from_bgr = bgr;
  // The three-byte record has no alpha to give, and the result is 0, not the 255 that a TColor
  // source yields below.
  EXPECT_EQ(from_bgr.alpha, 0);
  EXPECT_EQ(from_bgr.blue, 30);

  TRGBA from_color = TColor{0x00302010};
  EXPECT_EQ(from_color.value, 0xFF302010u);
  TBGRA bgra_from_color = TColor{0x00302010};
  EXPECT_EQ(bgra_from_color.A_byte, 255);
  EXPECT_EQ(bgra_from_color.R_byte, 0x10);

  TBGRA bgra = from_color;
  EXPECT_EQ(bgra.B_byte, 0x30);
  EXPECT_EQ(bgra.A_byte, 255);
  EXPECT_EQ(static_cast<TColor>(bgra), 0x00302010);
  TRGBA round_trip = bgra;
  EXPECT_TRUE(round_trip == from_color);
  TBGR narrowed = from_color;
  EXPECT_EQ(narrowed.red, 0x10);
}

TEST(Colors, WordViewsReadTheBytesLowFirst) {
  TRGBA rgba;
  rgba.init(1, 2, 3, 4);
  TBGRA bgra;
  bgra.init(3, 2, 1, 4);  // red 3 lies at position 2
  // Both records hold the bytes 1, 2, 3, 4 in memory, whatever channel each one stands for, so the
  // full values agree. The low word is made of bytes 1 and 2, hence 0x0201.
  EXPECT_EQ(rgba.value, 0x04030201u);
  EXPECT_EQ(bgra.value, rgba.value);
  EXPECT_EQ(rgba.RG_word, 0x0201);
  EXPECT_EQ(rgba.BA_word, 0x0403);
  EXPECT_EQ(bgra.BG_word, 0x0201);
  EXPECT_EQ(bgra.RA_word, 0x0403);
}

TEST(Colors, SystemColorsResolveByTheirLowByte) {
  // The low byte 5 selects the system's window colour, which this test expects to be opaque white.
  // A plain colour passes through color_to_rgb unchanged.
  constexpr TColor window = static_cast<TColor>(0xFF000005u);
  TRGBA rgba = window;
  EXPECT_EQ(rgba.value, 0xFFFFFFFFu);
  EXPECT_EQ(lib::color_to_rgb(0x00123456), 0x00123456);
}

TEST(Colors, ByteEqualityIsExact) {
  TRGBA a;
  a.init(1, 2, 3, 4);
  TRGBA b = a;
  EXPECT_TRUE(a == b);
  b.alpha = 5;
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
}

TEST(Colors, SingleArithmetic) {
  // These channels are sums of powers of two, so the results below are exact. The luminance of 0.5
  // matches the plain mean 1.5 / 3; the common 0.299, 0.587, 0.114 weighting would give about
  // 0.454.
  TSingleRGB c(0.25f, 0.5f, 0.75f);
  EXPECT_EQ(c.luminance(), 0.5f);
  TSingleRGB grey;
  grey.init(0.3f);
  EXPECT_TRUE(grey == TSingleRGB(0.3f, 0.3f, 0.3f));
  EXPECT_EQ(grey.elements[2], 0.3f);

  EXPECT_TRUE(c + c == TSingleRGB(0.5f, 1.0f, 1.5f));
  EXPECT_TRUE(c - c == TSingleRGB(0, 0, 0));
  EXPECT_TRUE(c * c == TSingleRGB(0.0625f, 0.25f, 0.5625f));
  EXPECT_TRUE(c * 2 == TSingleRGB(0.5f, 1.0f, 1.5f));
  EXPECT_TRUE(c + 1.0 == TSingleRGB(1.25f, 1.5f, 1.75f));
  EXPECT_TRUE(c - 0.25f == TSingleRGB(0, 0.25f, 0.5f));
  EXPECT_TRUE(c / 2.0f == TSingleRGB(0.125f, 0.25f, 0.375f));
}

TEST(Colors, SingleEqualityIsExact) {
  EXPECT_TRUE(TSingleRGB(0, 0, 0) == TSingleRGB(-0.0f, 0, 0));
  EXPECT_FALSE(TSingleRGB(0.5f, 0, 0) == TSingleRGB(std::nextafter(0.5f, 1.0f), 0, 0));
  TSingleRGB nan(std::nanf(""), 0, 0);
  EXPECT_FALSE(nan == nan);
}

// Division multiplies each channel by one reciprocal, which explains the edge cases. The smallest
// subnormal has a reciprocal that overflows to infinity, and infinity has the reciprocal 0. Zero
// of either sign and NaN raise instead. Dividing 3 by 7 directly would end in B7, one bit below
// the pattern expected at the end.
TEST(Colors, SingleDivision) {
  TSingleRGB c(1, 0.5f, 0);
  for (float divisor : {0.0f, -0.0f, std::nanf("")})
    EXPECT_THROW(c / divisor, lib::EZeroDivide) << divisor;
  TSingleRGB by_subnormal = c / std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(by_subnormal.r, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(by_subnormal.b));  // 0 × infinity
  TSingleRGB by_infinity = c / std::numeric_limits<float>::infinity();
  EXPECT_TRUE(by_infinity == TSingleRGB(0, 0, 0));
  // Multiplied by the rounded reciprocal: 3 × float(1/7), not 3 / 7.
  EXPECT_EQ(bits((TSingleRGB(3, 3, 3) / 7).r), 0x3EDB6DB8u);
}

}  // namespace
