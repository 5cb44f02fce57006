/*
 * Checks the way from raw file bytes to lines of UTF-8: the ANSI code page in both directions, the
 * choice of decoder by byte order mark, the splitting at line breaks, and read_text_lines(), which
 * gives decoded lines for a file on disk. Malformed bytes are replaced by a substitute character,
 * whereas a file that cannot be opened raises EInOutError.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Codepage, AnsiRoundTripsEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const std::string ansi(1, static_cast<char>(b));
    EXPECT_EQ(platform::utf8_to_ansi(platform::ansi_to_utf8(ansi)), ansi) << b;
  }
}

TEST(Codepage, HighBlockAndMissingCharacters) {
  EXPECT_EQ(platform::ansi_to_utf8("\x80\x9F\xE4\xFF"), "\u20AC\u0178\u00E4\u00FF");
  // Windows-1252 assigns no character to 0x81, so it maps to the code point of the same number;
  // without that the round trip of every byte would fail.
  EXPECT_EQ(platform::ansi_to_unicode(0x81), U'\u0081');
  // U+0080 becomes "?" because byte 0x80 already stands for the euro sign. A character outside the
  // code page gives one "?" whatever its length in UTF-8.
  EXPECT_EQ(platform::utf8_to_ansi("\u20AC \u00E4 \u0080 \u4E2D \U0001F600"), "\x80 \xE4 ? ? ?");
  // Each byte of a malformed sequence becomes one "?".
  EXPECT_EQ(platform::utf8_to_ansi("a\xC3"), "a?");
  // An overlong form of two bytes and an encoded surrogate of three, hence two and three marks.
  EXPECT_EQ(platform::utf8_to_ansi("\xC0\xAF|\xED\xA0\x80"), "??|???");
}

TEST(DecodeText, ByteOrderMarkChoosesTheEncoding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"K\xF6ln \x80", "K\u00F6ln \u20AC"},      // ANSI
      {"\xEF\xBB\xBFK\xC3\xB6ln", "K\u00F6ln"},  // UTF-8
      {"\xEF\xBB\xBF"
       "a\xFF"
       "b",
       "a\uFFFDb"},                                                // bad UTF-8
      {std::string("\xFF\xFEK\0\xF6\0", 6), "K\u00F6"},            // UTF-16 LE
      {std::string("\xFE\xFF\0K\0\xF6", 6), "K\u00F6"},            // UTF-16 BE
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\U0001F600"},  // surrogate pair
      {std::string("\xFF\xFE\x3D\xD8K\0", 6), "\uFFFDK"},          // lone high surrogate
      {std::string("\xFF\xFE\x00\xDCK\0", 6), "\uFFFDK"},          // lone low surrogate
      {std::string("\xFF\xFEK\0L", 5), "K\uFFFD"},                 // odd last byte
      {"\xFF\xFE", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::decode_text(c.bytes), c.text);
}

TEST(SplitLines, EveryLineBreak) {
  struct Case {
    const char* text;
    Lines lines;
  };
  // A final break opens no further line. CR LF is one break but LF CR is two, so "\n\r\n\r" splits
  // as LF, CR LF, CR into three empty lines.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n\r\n\r", {"", "", ""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::split_lines(c.text), c.lines) << c.text;
}

TEST(ReadTextLines, ReadsADecodedFileAndRaisesWhenMissing) {
  const scratch::Folder folder;
  const std::string path = folder / "utf16.txt";
  // Big-endian: the mark and four characters make 10 bytes. In the file a zero byte separates CR
  // from LF, so the break can be recognised only after decoding.
  scratch::write_file(path, std::string("\xFE\xFF\0a\0\r\0\n\0\xE4", 10));
  EXPECT_EQ(platform::read_text_lines(path), (Lines{"a", "\u00E4"}));
  std::remove(path.c_str());
  EXPECT_THROW(platform::read_text_lines(path), platform::EInOutError);
}

TEST(ReadTextLines, AFileThatCannotBeOpenedIsWrittenToTheDebugChannel) {
  const scratch::Folder folder;
  const std::string path = folder / "missing.txt";
  test_support::TraceRecorder recorder;
  EXPECT_THROW(platform::read_text_lines(path), platform::EInOutError);
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{"error files | " + path +
                                                       " |  | Cannot open file: No such file or "
                                                       "directory"});
}

}  // namespace
