/*
 * Checks the unit and style objects on their own, built directly with lib::make instead of being
 * fetched from the manager's lists. The fixture loads the module before a test runs, and that load
 * fills units_table, from whose rows the unit objects are made. Conversions are mostly compared as
 * exact doubles, so the order of multiplications inside the conversion code is part of what is
 * fixed here. Tests in the Styles suite run once with a point and once with a comma as the
 * system's decimal mark, and expected decimal texts are written with a point and translated by
 * marked().
 */
#include "conversion/uConversionUnits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/math.fpu.h"
#include "module_fixture.h"
#include "platform/widestring.h"

namespace {

using conversion::CDecimal;
using conversion::CFractional;
using conversion::CUnits;
using conversion::ffTruncate;
using conversion::ffUnits;
using conversion::ffUpround;
using conversion::TFormatFlags;
using conversion::units_table;
using platform::com_ptr;
using platform::from_wide;

constexpr double inf = std::numeric_limits<double>::infinity();

// Makes a new object over one table row. The table holds eight rows after loading and is emptied
// by finalize_units, so this works only between the two and for rows 0 to 7.
com_ptr<conversion::IFormatUnits> unit(int row) { return lib::make<CUnits>(units_table[row]); }

using Units = ConversionModule;

// A factor of 0 in the array means "not compared here": the two foot rows are checked bit by bit
// at the end instead, since their value is not the double nearest to 0.3048.
TEST_F(Units, TableRowsAndFactors) {
  const char* const names[] = {"mm", "cm", "dm", "m", "in", "ft", "\"", "'"};
  const double factors[] = {0.001, 0.01, 0.1, 1.0, 0.0254, 0, 0.0254, 0};
  // Must stop the test on a mismatch, because the loop and the checks below index the table up to
  // row 7.
  ASSERT_EQ(units_table.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(from_wide(unit(i)->get_name()), names[i]);
    EXPECT_EQ(from_wide(unit(i)->get_caption()), names[i]);
    if (factors[i] != 0) {
      EXPECT_EQ(units_table[i].urFactor, factors[i]) << names[i];
    }
  }
  // "ft" and the foot mark: 12 x 0.0254 in doubles, one unit in the last place below 0.3048.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(units_table[5].urFactor), 0x3FD381D7DBF487FCu);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(units_table[7].urFactor), 0x3FD381D7DBF487FCu);
  // With exponent 1 and value 1 the conversion must hand back the factor unchanged, down to the
  // last bit.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(unit(5)->to_base(1, 1)), 0x3FD381D7DBF487FCu);
}

TEST_F(Units, Conversions) {
  EXPECT_EQ(unit(4)->to_base(5, 1), 5 * 0.0254);
  EXPECT_EQ(unit(4)->to_base(5, 1), 0.127);
  // The factor is raised to the power first and the value multiplied in afterwards. Doubles are
  // not associative, so (2 * 0.001) * 0.001 * 0.001 could differ in the last bit.
  EXPECT_EQ(unit(0)->to_base(2, 3), 2 * (0.001 * 0.001 * 0.001));
  EXPECT_EQ(unit(3)->from_base(7, 3), 7);
  // Dividing by 0.001 * 0.001, itself a rounded product, need not give exactly 12500, hence the
  // tolerant comparison; the next check pins the exact quotient.
  EXPECT_DOUBLE_EQ(unit(0)->from_base(0.0125, 2), 12500);
  EXPECT_EQ(unit(0)->from_base(0.0125, 2), 0.0125 / (0.001 * 0.001));
  // A quotient that is not finite raises instead of travelling on.
  for (const double value : {inf, -inf, std::nan(""), 1e300}) {
    // The finite 1e300 fails too: divided by about 1e-9 it would be 1e309, beyond the largest
    // double.
    EXPECT_THROW(unit(0)->from_base(value, 3), lib::EZeroDivide) << value;
  }
}

TEST_F(Units, Suffixes) {
  struct Case {
    int row;
    int exponent;
    const char16_t* expected;
  };
  // Metric names take a superscript after the name, while inches and feet take "sq" or "cu" before
  // it. The marks follow the number without a space at exponent 1, but " sq'" and " cu\"" do start
  // with one.
  const Case cases[] = {
      {0, 1, u" mm"},    {3, 2, u" m\u00B2"},  {0, 3, u" mm\u00B3"}, {4, 2, u" sq in"},
      {4, 3, u" cu in"}, {5, 1, u" ft"},       {6, 1, u"\""},        {6, 3, u" cu\""},
      {7, 2, u" sq'"},   {2, 2, u" dm\u00B2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unit(c.row)->get_suffix(static_cast<std::uint8_t>(c.exponent)), c.expected)
        << c.row << " " << c.exponent;
}

TEST_F(Units, ExponentOutsideOneToThreeRaises) {
  for (const std::uint8_t exponent : {0, 4, 255}) {
    EXPECT_THROW(unit(0)->to_base(1, exponent), conversion::EFormatExponent);
    EXPECT_THROW(unit(0)->from_base(1, exponent), conversion::EFormatExponent);
    try {
      unit(0)->get_suffix(exponent);
      // Reached only if nothing was thrown. The cast makes the exponent print as a number and not
      // as a character.
      ADD_FAILURE() << int(exponent);
    } catch (const conversion::EFormatExponent& e) {
      EXPECT_EQ(e.message(), "Exponent " + std::to_string(exponent) + " is not 1, 2 or 3");
    }
  }
}

// There is nothing to compare: the test passes when both calls return normally for a null manager.
TEST_F(Units, RegisterWithoutManagerDoesNothing) {
  conversion::register_units(nullptr);
  conversion::register_styles(nullptr);
}

using Styles = ConversionModuleWithMark;
INSTANTIATE_TEST_SUITE_P(Marks, Styles, ::testing::Values('.', ','), mark_name);

// Three decimals beyond the requested ones survive. For 2 digits, 0.12499996 is rounded at the
// fifth decimal and becomes 0.125, and for 0 digits 2.0000004 becomes 2.000. Huge, infinite and
// NaN inputs come back as they are.
TEST_P(Styles, RoundDigitsRemovesNoise) {
  EXPECT_EQ(conversion::round_digits(0.1 + 0.2, 2), 0.3);
  EXPECT_EQ(conversion::round_digits(0.12499996, 2), 0.125);
  EXPECT_EQ(conversion::round_digits(2.0000004, 0), 2.0);
  EXPECT_EQ(conversion::round_digits(1e300, 2), 1e300);
  EXPECT_EQ(conversion::round_digits(-inf, 2), -inf);
  EXPECT_TRUE(std::isnan(conversion::round_digits(std::nan(""), 2)));
}

TEST_P(Styles, DecimalText) {
  struct Case {
    double value;
    bool truncate;
    int precision;
    const char* expected;  // with "." standing for the mark
  };
  // Two roundings follow each other. At precision 2, 0.12499996 first becomes 0.125 and then 0.13,
  // while 0.1249 is left alone by the first and gives 0.12. A negative value that rounds to zero
  // loses its sign.
  const Case cases[] = {
      {1.5, true, 2, "1.5"},
      {2, true, 2, "2"},
      {0.004, true, 2, "0"},
      {1.5, false, 2, "1.50"},
      {2, false, 2, "2.00"},
      {0.004, false, 2, "0.00"},
      {120, true, 0, "120"},  // no mark, no zeros removed
      {-12.5, true, 3, "-12.5"},
      {-0.001, true, 2, "0"},
      {1234567.25, true, 1, "1234567.3"},  // halfway: away from zero; no thousands separators
      // Halfway between two shown values, in the decimal text the value reads as.
      {0.125, false, 2, "0.13"},
      {1.005, false, 2, "1.01"},
      {2.5, false, 0, "3"},
      {-2.5, false, 0, "-3"},
      // Noise beyond the three extra decimals is gone before the style rounds.
      {0.12499996, false, 2, "0.13"},
      {0.1249, false, 2, "0.12"},
      // Precisions outside 0 to 20.
      {2.4, false, -3, "2"},
      {0.1, false, 25, "0.10000000000000000000"},
      {std::nan(""), true, 2, "NAN"},
      {-inf, true, 2, "-INF"},
  };
  const com_ptr<CDecimal> style = lib::make<CDecimal>();
  EXPECT_EQ(style->get_name(), u"decimal");
  EXPECT_EQ(style->get_caption(), u"decimal");
  for (const Case& c : cases) {
    const TFormatFlags flags = c.truncate ? TFormatFlags{ffTruncate} : TFormatFlags{};
    EXPECT_EQ(from_wide(style->format_value(c.value, flags, c.precision)), marked(c.expected))
        << c.value << " " << c.precision;
    // ffUnits and ffUpround change nothing here.
    EXPECT_EQ(
        style->format_value(c.value, flags.with(ffUnits, true).with(ffUpround, true), c.precision),
        style->format_value(c.value, flags, c.precision));
  }
}

TEST_P(Styles, FractionalText) {
  struct Case {
    double value;
    TFormatFlags flags;
    int precision;
    const char* expected;
  };
  const TFormatFlags both{ffUpround, ffTruncate};
  const TFormatFlags truncate{ffTruncate};
  const TFormatFlags upround{ffUpround};
  // The precision is a power of two: 3 means eighths, so the fraction of 1.3 is 2.4 eighths and
  // shows as 2/8. Adding ffUpround to ffTruncate turns that into 1/4; adding ffTruncate to
  // ffUpround turns "2 0/8" into "2". Ties among fractions go to the even numerator, yet at
  // precision 0, which -1 is treated as, 0.5 becomes 1.
  const Case cases[] = {
      {1.3, both, 3, "1 1/4"},
      {0.5, both, 3, "1/2"},
      {2, both, 3, "2"},
      {0.97, both, 3, "1"},      // 7.76 eighths carry into the whole
      {0.3125, both, 3, "1/4"},  // 2.5 eighths: to the even 2
      {0.4375, both, 3, "1/2"},  // 3.5 eighths: to the even 4
      {1.3, truncate, 3, "1 2/8"},
      {2, upround, 3, "2 0/8"},
      {0, upround, 3, "0/8"},
      {0, both, 3, "0"},
      {3.75, both, 2, "3 3/4"},
      {2.6, both, 0, "3"},
      {2.6, TFormatFlags{}, 0, "3"},  // whole numbers only: the flags do nothing
      {-2.6, both, 0, "-3"},
      // Negative values read as their magnitude with a minus sign; zero has none.
      {-1.3, both, 3, "-1 1/4"},
      {-0.5, both, 3, "-1/2"},
      {-0.97, both, 3, "-1"},
      {-0.01, both, 3, "0"},
      {-0.01, upround, 3, "0/8"},
      {1e20, both, 3, "100000000000000000000"},
      // Precisions outside 0 to 30.
      {0.5, both, -1, "1"},
      {1.0 / (1 << 30), both, 31, "1/1073741824"},
      {1.0 / (1 << 30), both, 64, "1/1073741824"},
  };
  const com_ptr<CFractional> style = lib::make<CFractional>();
  EXPECT_EQ(style->get_name(), u"fractional");
  EXPECT_EQ(style->get_caption(), u"fractional");
  for (const Case& c : cases)
    EXPECT_EQ(from_wide(style->format_value(c.value, c.flags, c.precision)), c.expected)
        << c.value << " " << c.precision;
}

// Unlike the decimal style, which writes NAN or -INF, this one raises, both when it shows whole
// numbers only and when it shows fractions.
TEST_F(Units, FractionalRaisesForValuesWithoutAWholePart) {
  const com_ptr<CFractional> style = lib::make<CFractional>();
  for (const double value : {inf, -inf, std::nan("")}) {
    for (const int precision : {0, 3}) {
      try {
        style->format_value(value, TFormatFlags{ffTruncate}, precision);
        ADD_FAILURE() << value;
      } catch (const lib::EZeroDivide& e) {
        EXPECT_EQ(e.message(), "");
      }
    }
  }
}

TEST_F(Units, Steps) {
  // The decimal step is 10 to the minus precision, and passing true makes it ten times larger.
  // Precisions are limited to 0 to 20, so 1000 gives the step of 20.
  const com_ptr<CDecimal> decimal = lib::make<CDecimal>();
  EXPECT_EQ(decimal->get_step(false, 3), 0.001);
  EXPECT_DOUBLE_EQ(decimal->get_step(true, 3), 0.01);
  EXPECT_EQ(decimal->get_step(false, 0), 1.0);
  EXPECT_EQ(decimal->get_step(true, 0), 10.0);
  EXPECT_EQ(decimal->get_step(false, 10), 1e-10);
  // 10^11 as a 32-bit float is no longer exact.
  EXPECT_EQ(decimal->get_step(false, 11), 1.0 / 99999997952.0);
  EXPECT_EQ(decimal->get_step(false, -4), 1.0);
  EXPECT_EQ(decimal->get_step(false, 1000), decimal->get_step(false, 20));

  // The fractional step is 2 to the minus precision, 1/16 for 4, with the precision limited to 0
  // to 30. Passing true gives a whole 1 even at precision 5.
  const com_ptr<CFractional> fractional = lib::make<CFractional>();
  EXPECT_EQ(fractional->get_step(false, 0), 1.0);
  EXPECT_EQ(fractional->get_step(true, 5), 1.0);
  EXPECT_EQ(fractional->get_step(false, 4), 0.0625);
  EXPECT_EQ(fractional->get_step(false, 40), 1.0 / (1 << 30));
  EXPECT_EQ(fractional->get_step(false, -1), 1.0);
}

}  // namespace
