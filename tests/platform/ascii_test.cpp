#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// The control characters a name must not hold, as UTF-8 spells them.
TEST(ControlCharacter, IsToldWithItsLengthAndOnlyWhereItStands) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::size_t at, length;
  };
  for (const Case& c : {Case{"a"sv, 0, 0}, Case{"\0"sv, 0, 1}, Case{"\x1F"sv, 0, 1},
                        Case{"\x7F"sv, 0, 1}, Case{"x\xC2\x85"sv, 1, 2}, Case{"\xC2\x9F"sv, 0, 2},
                        Case{"\xC2\xA0"sv, 0, 0},  // a no-break space is no control character
                        Case{"\xC2"sv, 0, 0},      // cut off: no C1 character
                        Case{"\xC3\x85"sv, 0, 0}, Case{" "sv, 0, 0}})
    EXPECT_EQ(platform::control_character_at(c.text, c.at), c.length)
        << testing::PrintToString(std::string(c.text)) << " at " << c.at;
}

}  // namespace
