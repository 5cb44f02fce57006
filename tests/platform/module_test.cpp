/*
 * Checks that the running program's file name is the one the kernel resolves for it, and that
 * UTF-8 and UTF-16 convert into each other.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/widestring.h"

namespace {

TEST(ModuleFileName, OfTheMainProgramIsItsFile) {
  EXPECT_EQ(platform::module_file_name(), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(WideString, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"", u""},
      {"import.bxf2", u"import.bxf2"},
      {"<x>\x7F\t</x>", u"<x>\x7F\t</x>"},
      {"K\u00F6ln \u20AC", u"K\u00F6ln \u20AC"},
      {"\U0001F600", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::to_wide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(platform::from_wide(c.wide), c.utf8) << c.utf8;
  }
  // A lead byte without its continuation and a surrogate without its partner each become one
  // U+FFFD, and the characters beside them survive.
  EXPECT_EQ(platform::to_wide("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(platform::from_wide(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\uFFFDb");
  EXPECT_EQ(platform::from_wide(std::u16string{char16_t(0xDC00)}), "\uFFFD");
}

}  // namespace
