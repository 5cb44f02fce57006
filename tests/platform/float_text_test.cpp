/*
 * Checks the conversion of floating-point numbers to text and back, with the decimal mark chosen
 * by the caller. Formatting takes a number of significant digits and picks fixed or scientific
 * layout by magnitude. Reading follows a strict grammar and reports failure through its return
 * value rather than an exception. Both directions are driven mostly by tables that include the
 * limits of the types.
 */
#include "platform/float_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using platform::format_general;
using platform::try_text_to_double;
using platform::try_text_to_single;

TEST(FormatGeneral, FifteenDigitsInBothLayouts) {
  struct Case {
    double value;
    char mark;
    const char* expected;
  };
  // The first two values are singles widened to double, so fifteen digits bring out the error of
  // the single: 0.1f gives 0.100000001490116. Negative zero loses its sign.
  const Case cases[] = {
      {double(0.1f), '.', "0.100000001490116"},
      {double(0.96f), ',', "0,959999978542328"},
      {1.0, '.', "1"},
      {100.0, ',', "100"},
      {-2.5, ',', "-2,5"},
      {0.30000000000000004, '.', "0.3"},
      {0.0, '.', "0"},
      {-0.0, '.', "0"},
      // Fixed notation up to 15 integer digits, then scientific without "+" or padding.
      {123456789012345.0, '.', "123456789012345"},
      {1e15, '.', "1E15"},
      {1234567890123456.0, ',', "1,23456789012346E15"},
      {1e20, '.', "1E20"},
      {DBL_MAX, '.', "1.79769313486232E308"},
      // Small values: fixed down to 1E-4, scientific below.
      {0.0001, '.', "0.0001"},
      {0.00012345, '.', "0.00012345"},
      {0.00001, '.', "1E-5"},
      {-1.5e-7, ',', "-1,5E-7"},
      {std::numeric_limits<double>::denorm_min(), '.', "4.94065645841247E-324"},
      // Rounding carries into a new leading digit.
      {999999999999999.5, '.', "1E15"},
      {0.99999999999999994, '.', "1"},
      // Exact ties at the 16th digit round away from zero, not to even.
      {1234567890123445.0, '.', "1.23456789012345E15"},
      {-1234567890123445.0, '.', "-1.23456789012345E15"},
      {0.5000000000000004, '.', "0.5"},
      {std::nan(""), '.', "NAN"},
      {std::numeric_limits<double>::infinity(), '.', "INF"},
      {-std::numeric_limits<double>::infinity(), '.', "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_general(c.value, 15, c.mark), c.expected) << c.value;
}

TEST(FormatGeneral, TieJustBelowHalfRoundsDown) {
  // 0.1234567890123445 is stored a little below the tie: the exact expansion decides.
  EXPECT_EQ(format_general(0.1234567890123445, 15, '.'), "0.123456789012344");
  // 2.5 and 0.125 are exact in binary and so are true ties. They go away from zero to 3 and 0.13,
  // where rounding to even would give 2 and 0.12.
  EXPECT_EQ(format_general(2.5, 1, '.'), "3");
  EXPECT_EQ(format_general(0.125, 2, '.'), "0.13");
}

TEST(TextToFloat, StrictDecimalGrammar) {
  struct Case {
    const char* text;
    char mark;
    bool ok;
    // Compared only when the text is accepted; refused rows just carry a zero.
    float value;
  };
  // Spaces around the number are allowed, a tab is not. One side of the mark may be empty but not
  // both, and an exponent needs at least one digit. There is no thousands separator, so "1,000.5"
  // fails.
  const Case cases[] = {
      {"0.25", '.', true, 0.25f},
      {"0,25", ',', true, 0.25f},
      {"0,25", '.', false, 0},
      {"0.25", ',', false, 0},
      {"-1.5E-2", '.', true, -0.015f},
      {"1e3", '.', true, 1000.0f},
      {"+3", '.', true, 3.0f},
      {".5", '.', true, 0.5f},
      {"5.", '.', true, 5.0f},
      {"007", '.', true, 7.0f},
      {" 2 ", '.', true, 2.0f},
      {"0.1", '.', true, 0.1f},
      {"", '.', false, 0},
      {"  ", '.', false, 0},
      {"-", '.', false, 0},
      {".", '.', false, 0},
      {"1.2.3", '.', false, 0},
      {"1,000.5", '.', false, 0},
      {"1e", '.', false, 0},
      {"1e+", '.', false, 0},
      {"x", '.', false, 0},
      {"1x", '.', false, 0},
      {"inf", '.', false, 0},
      {"nan", '.', false, 0},
      {"1\t", '.', false, 0},
      // Overflow fails; underflow gives zero.
      {"3.4028235e38", '.', true, FLT_MAX},
      {"3.5e38", '.', false, 0},
      {"1e999999999999", '.', false, 0},
      {"1e-50", '.', true, 0.0f},
      {"0.0000e999999", '.', true, 0.0f},
  };
  for (const Case& c : cases) {
    // No row yields this value, so finding it afterwards proves that a refused text leaves the
    // variable untouched.
    float value = -99.0f;
    EXPECT_EQ(try_text_to_single(c.text, c.mark, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : -99.0f) << '"' << c.text << '"';
  }
}

TEST(TextToFloat, DoubleKeepsItsOwnRange) {
  double value = 0;
  // Far above the largest single, about 3.4E38, so the result cannot have passed through that
  // type.
  ASSERT_TRUE(try_text_to_double("1e300", '.', value));
  EXPECT_EQ(value, 1e300);
  ASSERT_TRUE(try_text_to_double("0,1", ',', value));
  // Exact equality with the literal asks for the nearest double, not merely a close one.
  EXPECT_EQ(value, 0.1);
  // The largest double is about 1.8E308, so this overflows and is refused.
  EXPECT_FALSE(try_text_to_double("1e400", '.', value));
}

}  // namespace
