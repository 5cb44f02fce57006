// The measure parser: what texts read as, and which fail.
#include <gtest/gtest.h>

#include <string>

#include "conversion/uConversion_IMPL.h"
#include "module_fixture.h"
#include "platform/widestring.h"

namespace {

using conversion::CConversionParser;
using conversion::get_conversion_manager;
using platform::com_ptr;

constexpr double mm = 0.001;
constexpr double cm = 0.01;
constexpr double inch = 0.0254;
const double foot = 12 * inch;

com_ptr<conversion::IFormatUnits> units(const char16_t* name) {
  com_ptr<conversion::IFormatUnits> u;
  get_conversion_manager()->get_units_list()->find_by_name(name, u);
  return u;
}

// The value of text with default units, or -999 when it is not accepted.
double read(const std::string& text, const char16_t* default_units = u"mm") {
  CConversionParser parser(default_units ? units(default_units) : nullptr);
  double value = -999;
  const bool accepted = parser.parse(text, value);
  EXPECT_EQ(accepted, value != -999) << text;
  return value;
}

using Measure = ConversionModule;

TEST_F(Measure, Readings) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"", 0},
      {"   ", 0},
      {"12", 12 * mm},
      {"12 mm", 12 * mm},
      {"12 MM", 12 * mm},
      {"12mm", 12 * mm},
      {"12 cm", 12 * cm},
      {"12 yd", 12 * mm},  // names no unit: the default units
      {"3e", 3 * mm},      // the number 3 and the word "e"
      {"1,5 cm", 1.5 * cm},
      {"1.5 cm", 1.5 * cm},
      {"1.5e1 mm", 15 * mm},
      {"2E-1 m", 0.2},
      {"1e-999", 0},
      {"0,000000000000000000000000000000001e+34 m", 10.0},
      {"3 1/2 in", 3.5 * inch},
      {"5'", 5 * foot},
      {"5\"", 5 * inch},
      {"5\"", 0.127},
      {"-5 mm", -5 * mm},
      {"--5", 5 * mm},
      {"(1+2)*4", 12 * mm},
      {"((2))", 2 * mm},
      {"2*3 4", 14 * mm},   // 2 x (3 + 4)
      {"1/2 3", 0.2 * mm},  // 1 / (2 + 3)
      {"-3 2", -5 * mm},    // -(3 + 2)
      {"3 -2", 1 * mm},     // the difference
      {"5 - 2*3", -1 * mm},
      {"8/4/2", 1 * mm},
      {"1 / 0", 1 / 0.0},  // the quotient of the division, untested
      {"2 + 3 cm", 5 * cm},
      // Several measures add up, each in its own unit.
      {"5' 3\"", 5 * foot + 3 * inch},
      {"1 m 20 cm", 1.0 + 20 * cm},
      {"5 ft 3", 5 * foot + 3 * mm},
      {"1 m 2 m 3 m", 6.0},
      {"3 ' 2", 3 * foot + 2 * mm},
      {"5 in\"", 5 * mm},  // one word of letters and marks, which names no unit
      // Carriage returns are dropped; the text ends at a NUL.
      {"5\r", 5 * mm},
      {"5\r cm", 5 * cm},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(read(std::string("5\0 cm", 5)), 5 * mm);
}

TEST_F(Measure, RejectedTexts) {
  const char* const texts[] = {
      "mm",  "5 +", "5 mm mm", "5 # 3",      "5\t",      "\t5",          "5\n",   "1\n2", "1.",
      ",5",  ".5",  "5.mm",    ")",          "(5",       "5)",           "()",    "+5",   "5 * * 3",
      "5 -", "abc", "1e999",   "5 \xC3\xA9", "\xC2\xBD", "5 mm 3 mm mm", "1,5,5",
  };
  for (const char* text : texts) EXPECT_EQ(read(text), -999) << '"' << text << '"';
}

TEST_F(Measure, WithoutDefaultUnitsNumbersStayAsWritten) {
  EXPECT_EQ(read("12 cm", nullptr), 12);
  EXPECT_EQ(read("5' 3\"", nullptr), 8);
  EXPECT_EQ(read("2*3 4 in", nullptr), 14);
  EXPECT_EQ(read("1.", nullptr), -999);
}

TEST_F(Measure, UnitWordsLongerThanAShortStringAreCut) {
  // The first 255 letters decide: a word that starts with them and names no unit.
  EXPECT_EQ(read("5 " + std::string(300, 'x')), 5 * mm);
  EXPECT_EQ(read("5 " + std::string(1000, 'm')), 5 * mm);
}

TEST_F(Measure, ParseStackLimit) {
  // The stack holds 1024 states. Every number after the first waits on it for the next one:
  // 1022 fit.
  std::string numbers;
  for (int i = 0; i < 1022; ++i) numbers += "1 ";
  EXPECT_EQ(read(numbers), 1022 * mm);
  EXPECT_EQ(read(numbers + "1"), -999);

  // Each "(" waits on the stack, and the innermost ")" is shifted on top of them.
  for (const int depth : {1020, 1021}) {
    const std::string nested = std::string(depth, '(') + "5" + std::string(depth, ')');
    EXPECT_EQ(read(nested), depth == 1020 ? 5 * mm : -999) << depth;
  }
  EXPECT_EQ(read(std::string(1021, '-') + "5"), -5 * mm);
  EXPECT_EQ(read(std::string(1022, '-') + "5"), -999);
}

TEST_F(Measure, TokensLongerThanTheMatchStackAreRejected) {
  // Each character of a token pushes a match; the first pushes two.
  const std::string ones = std::string(2046, '0') + "1";
  EXPECT_EQ(read(ones), 1 * mm);
  EXPECT_EQ(read("0" + ones), -999);
  EXPECT_EQ(read("5 " + std::string(2047, 'q')), 5 * mm);
  EXPECT_EQ(read("5 " + std::string(2048, 'q')), -999);
  EXPECT_EQ(read(std::string(100000, 'q')), -999);
}

TEST_F(Measure, ParseLeavesTheValueWhenRejected) {
  CConversionParser parser(units(u"cm"));
  double value = 42;
  EXPECT_FALSE(parser.parse("5 +", value));
  EXPECT_EQ(value, 42);
}

TEST_F(Measure, TextIsScannedInTheAnsiCodePage) {
  // A character the code page lacks becomes "?", which no rule accepts; the micro sign is one
  // ANSI byte but no letter of a word.
  EXPECT_EQ(read("5 \xCE\xA9"), -999);
  EXPECT_EQ(read("5 \xC2\xB5m"), -999);
}

}  // namespace
