/*
 * Checks the conversions from document text to numbers, vectors and booleans. Decimals accept a
 * point or a comma under either system setting, integers must fit 32 bits, and vectors are split
 * at single blanks before their pieces go through the decimal conversion. Bad text raises a
 * conversion error whose exact message is compared, because callers see that text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "bxf/import.bxf2.parser.h"
#include "platform/sysutils.h"
#include "tests/support/decimal_mark.h"
#include "tests/support/exceptions.h"

namespace {

using namespace bxf;

// The message of the conversion error, or "" when the text converts.
template <class F>
std::string error_of(F&& f) {
  return test_support::message_of<platform::EConvertError>(f);
}

TEST(Numbers, BothDecimalMarksWhateverTheLocale) {
  struct Row {
    const char* text;
    double value;
    const char* error;
  };
  const Row rows[] = {
      {"2.5", 2.5, ""},
      {"2,5", 2.5, ""},
      {"-0,25", -0.25, ""},
      {"+7", 7, ""},
      {"1e3", 1000, ""},
      {"1,5E-2", 0.015, ""},
      {".5", 0.5, ""},
      {"2.500,5", 0, "'2.500.5' is not a valid floating point value"},
      {"1.000,5", 0, "'1.000.5' is not a valid floating point value"},
      {"", 0, "'' is not a valid floating point value"},
      {"inf", 0, "'inf' is not a valid floating point value"},
      {"NaN", 0, "'NaN' is not a valid floating point value"},
      {"0x1p3", 0, "'0x1p3' is not a valid floating point value"},
      {"1e", 0, "'1e' is not a valid floating point value"},
      {"1e999", 0, "'1e999' is not a valid floating point value"},
      {"12mm", 0, "'12mm' is not a valid floating point value"},
  };
  // Runs the table under both marks, changing the platform setting and the C locale together, so a
  // conversion that leaned on either would give different results in the two rounds.
  for (char mark : {'.', ','}) {
    const test_support::DecimalMark system(mark);
    std::setlocale(LC_NUMERIC, mark == ',' ? "de_DE.UTF-8" : "C");
    for (const Row& r : rows) {
      // The message quotes the text after commas became points, so "2.500,5" is reported as
      // '2.500.5'. A thousands separator is therefore an error and is not skipped.
      EXPECT_EQ(error_of([&] { to_float(r.text); }), r.error) << r.text;
      if (*r.error == '\0') {
        EXPECT_EQ(to_float(r.text), r.value) << r.text;
      }
    }
  }
  // The C locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(normalize_decimal("1,5.2"), "1.5.2");
}

TEST(Numbers, IntegersOfThirtyTwoBits) {
  struct Row {
    const char* text;
    std::int32_t value;
    bool ok;
  };
  // Hexadecimal digits fill the 32 bits as a pattern: $FFFFFFFF is -1, while $100000000 needs a
  // 33rd bit and fails. Decimal text is held to the signed range, so 2147483648 fails. The lowest
  // value is written as a subtraction because 2147483648 does not fit an int literal.
  const Row rows[] = {
      {"42", 42, true},
      {"-42", -42, true},
      {"+42", 42, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", -2147483647 - 1, true},
      {"$1F", 31, true},
      {"0x1f", 31, true},
      {"0X10", 16, true},
      {"$FFFFFFFF", -1, true},
      {"-$10", -16, true},
      {"007", 7, true},
      {"2147483648", 0, false},
      {"-2147483649", 0, false},
      {"$100000000", 0, false},
      {"99999999999999999999", 0, false},
      {"", 0, false},
      {"-", 0, false},
      {"$", 0, false},
      {"0x", 0, false},
      {"1.5", 0, false},
      {"1e3", 0, false},
      {" 1", 0, false},
      {"1 ", 0, false},
      {"x10", 0, false},
      {"$G", 0, false},
  };
  for (const Row& r : rows) {
    std::string expected;
    // The message quotes the text unchanged, blanks included.
    if (!r.ok) expected.append("'").append(r.text).append("' is not a valid integer value");
    EXPECT_EQ(error_of([&] { str_to_int(r.text); }), expected) << r.text;
    if (r.ok) {
      EXPECT_EQ(str_to_int(r.text), r.value) << r.text;
    }
  }
}

TEST(Numbers, VectorsSplitAtSingleBlanks) {
  auto doc = platform::XmlDocument::load_xml(
      "<r four='1 0 0 0' comma='1,5 0 0' two='1  2 3' few='1 2' lead=' 1 2 3' tail='1 2 3 '"
      " point='3 4 5' empty='' rot='0 0 1 90' yes='true' caps='True' one='1'>"
      "<e>\n  7 8 9\n</e></r>");
  ASSERT_TRUE(doc);
  const platform::XmlNode* r = doc->document_element();
  // Finds an attribute by its exact name; a misspelt name gives null, which the readers would then
  // receive.
  auto attr = [&](std::string_view name) -> const platform::XmlNode* {
    for (const platform::XmlNode& a : r->attributes())
      if (a.node_name() == name) return &a;
    return nullptr;
  };
  // The first three pieces are used and a fourth is ignored.
  EXPECT_EQ(read_float3(attr("four")), lib::make_float3(1, 0, 0));
  EXPECT_EQ(read_float3(attr("comma")), lib::make_float3(1.5, 0, 0));
  EXPECT_EQ(read_float3(attr("tail")), lib::make_float3(1, 2, 3));  // the empty fourth is unread
  EXPECT_EQ(read_float4(attr("rot")), lib::make_float4(0, 0, 1, 90));
  EXPECT_EQ(read_point(attr("point")), lib::make_float2(3, 4));
  EXPECT_EQ(read_float3(r->children()[0]), lib::make_float3(7, 8, 9));  // element text trimmed
  const std::string empty_piece = "'' is not a valid floating point value";
  // These texts lack a usable piece among the first three. "1  2 3" splits into "1", "", "2", "3",
  // so its second piece is empty; " 1 2 3" starts with an empty one, and "1 2" has no third, which
  // reads as empty text.
  for (const char* name : {"two", "few", "lead", "empty"})
    EXPECT_EQ(error_of([&] { read_float3(attr(name)); }), empty_piece) << name;
  EXPECT_EQ(error_of([&] { read_float4(attr("four")); }), "");
  EXPECT_EQ(error_of([&] { read_float4(attr("few")); }), empty_piece);

  // Just the exact lower-case text "true" is true. Other text, such as "True", "1" or nothing, is
  // false and raises no error.
  EXPECT_TRUE(read_bool(attr("yes")));
  EXPECT_FALSE(read_bool(attr("caps")));
  EXPECT_FALSE(read_bool(attr("one")));
  EXPECT_FALSE(read_bool(attr("empty")));
}

}  // namespace
