#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/sysutils.h"
#include "tests/support/decimal_mark.h"

namespace {

using platform::format;
using platform::format_fixed;

TEST(FormatFixed, RoundsTheShortestDecimalHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {1.5, 2, "1.50"},
      {2, 0, "2"},
      {120, 0, "120"},
      {0.004, 2, "0.00"},
      {12.5, 3, "12.500"},
      // Halfway in the decimal text: away from zero, whether or not the binary value is an
      // exact half (0.125, 2.5) or just below one (1.005, 2.675).
      {0.125, 2, "0.13"},
      {1.005, 2, "1.01"},
      {2.675, 2, "2.68"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {0.49999999999999994, 0, "0"},
      {1.0049999, 2, "1.00"},
      // Carries into a new digit.
      {9.995, 2, "10.00"},
      {999.5, 0, "1000"},
      // Far below the last decimal, and a value that rounds to zero keeps no sign.
      {0.0004, 3, "0.000"},
      {0.0005, 3, "0.001"},
      {-0.001, 2, "0.00"},
      {-0.0, 1, "0.0"},
      {0, 0, "0"},
      {1e-300, 2, "0.00"},
      {1e21, 0, "1000000000000000000000"},
      {123456789.125, 2, "123456789.13"},
      {0.1, 20, "0.10000000000000000000"},
      {1.5, -3, "2"},
      {std::nan(""), 2, "NAN"},
      {std::numeric_limits<double>::infinity(), 2, "INF"},
      {-std::numeric_limits<double>::infinity(), 0, "-INF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_fixed(c.value, c.decimals, '.'), c.expected) << c.value << " " << c.decimals;
  EXPECT_EQ(format_fixed(1.0, 100000, '.').size(), 342u);
}

TEST(DecimalMark, FixedUsesTheLocaleMark) {
  EXPECT_EQ(platform::decimal_separator(), '.');
  EXPECT_EQ(format_fixed(12.5, 1), "12.5");
  const test_support::DecimalMark comma(',');
  EXPECT_EQ(format_fixed(12.5, 1), "12,5");
  EXPECT_EQ(format_fixed(-0.125, 2), "-0,13");
  EXPECT_EQ(format_fixed(7, 0), "7");
  EXPECT_EQ(format("%0:.1f mm", {3.25}), "3,3 mm");
}

TEST(Format, PositionalArguments) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // Over the arguments 7, "abc", 2.5, -42.
  const Case cases[] = {
      {"%1:s...", "abc..."},
      {"%d-%s", "7-abc"},
      {"%0:d/%3:d", "7/-42"},
      {"%2:.0f %0:d", "3 7"},  // 2.5 is halfway: away from zero
      {"%2:f", "2.50"},
      {"%2:.3f", "2.500"},
      {"%3:.5d", "-00042"},
      {"%0:8.8d_%1:s", "00000007_abc"},
      {"[%0:4d][%0:-4d]", "[   7][7   ]"},
      {"[%1:5s][%1:-5s]", "[  abc][abc  ]"},
      {"%1:.2s", "ab"},
      {"%2:f %d", "2.50 -42"},  // an unindexed argument follows the indexed one
      {"100%%", "100%"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format(c.pattern, {7, "abc", 2.5, -42}), c.expected) << c.pattern;
  EXPECT_EQ(format("Lex (%d): %s", {1, "input buffer overflow"}), "Lex (1): input buffer overflow");
  EXPECT_EQ(format(" %s", {std::string("mm\xC2\xB2")}), " mm\xC2\xB2");
}

TEST(Format, MalformedOrMismatchedRaises) {
  const char* const patterns[] = {
      "%d %d %d %d %d",  // one argument too many
      "%1:d",            // a string for an integer
      "%0:s",            // an integer for a string
      "%0:f",            // an integer for a floating-point number
      "%2:d",            // a floating-point number for an integer
      "%9:d",            // no such argument
      "%0:.d",           // a precision without digits
      "%0:q",            // no such type
      "100%",            // ends inside a placeholder
  };
  for (const char* pattern : patterns) {
    try {
      format(pattern, {7, "abc", 2.5, -42});
      ADD_FAILURE() << pattern;
    } catch (const platform::EConvertError& e) {
      EXPECT_EQ(e.message(),
                std::string("Format '") + pattern + "' invalid or incompatible with argument");
    }
  }
}

}  // namespace
