// Windows-1252: one table from bytes to code points, one from code points back to bytes.
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform {

namespace {

// Bytes 0x80 to 0x9F; every other byte is the code point of the same value.
constexpr std::array<char16_t, 32> high_block = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The driving value comes first: unicode_to_ansi searches this table by code_point and reads ansi
// from the entry it finds.
struct ReverseEntry {
  char16_t code_point;
  unsigned char ansi;
};

// The code points of the high block, sorted, with their bytes.
constexpr std::array<ReverseEntry, 32> reverse_table = [] {
  std::array<ReverseEntry, 32> table{};
  for (std::size_t i = 0; i < high_block.size(); ++i)
    table[i] = {high_block[i], static_cast<unsigned char>(0x80 + i)};
  // The high block is in byte order, not code point order (0x80 gives 0x20AC, 0x81 gives 0x0081),
  // and the binary search in unicode_to_ansi needs ascending code points.
  std::sort(table.begin(), table.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
    return a.code_point < b.code_point;
  });
  return table;
}();

// Lies above U+10FFFF, so no character that decodes correctly can equal it.
constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes one UTF-8 character at pos and advances past it; a malformed sequence (overlong,
// surrogate, above U+10FFFF, truncated) gives `invalid` and advances by one byte.
char32_t next_utf8(std::string_view s, std::size_t& pos) {
  // Read as unsigned: where plain char is signed, bytes from 0x80 up would be negative and pass
  // the ASCII test below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int length;
  char32_t cp;
  // The smallest code point that needs this length. A smaller result is overlong: C0 80 decodes to
  // 0, below 0x80.
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return invalid;
  }
  // Tested before any continuation byte is read, which keeps the reads below inside the string. E2
  // 82 at the end of the text gives `invalid` twice, once for each byte.
  if (pos + length > s.size()) {
    ++pos;
    return invalid;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    // Only the lead byte is skipped, so a character that cuts a sequence short survives: E2 41 42
    // gives `invalid`, then A and B.
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return invalid;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return invalid;
  }
  pos += length;
  return cp;
}

}  // namespace

char32_t ansi_to_unicode(unsigned char ansi) {
  if (ansi >= 0x80 && ansi <= 0x9F) return high_block[ansi - 0x80];
  return ansi;
}

char unicode_to_ansi(char32_t code_point) {
  // 0x80 to 0x9F must go through the table: U+0081 is there and gives byte 0x81, but U+0080 is not
  // and gives '?'.
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
    return static_cast<char>(code_point);
  const auto it = std::lower_bound(
      reverse_table.begin(), reverse_table.end(), code_point,
      [](const ReverseEntry& e, char32_t cp) { return static_cast<char32_t>(e.code_point) < cp; });
  // The search stops at the first entry not below code_point, which may be a larger one or the
  // end, so equality has to be tested.
  if (it != reverse_table.end() && it->code_point == code_point) return static_cast<char>(it->ansi);
  return '?';
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // The top bits go in the lead byte and the low six in the next: U+00E9 gives C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ansi_to_utf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (const char c : ansi) append_utf8(out, ansi_to_unicode(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8_to_ansi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  // Ends on any input, since next_utf8 moves pos forward by at least one byte.
  while (pos < utf8.size()) {
    const char32_t cp = next_utf8(utf8, pos);
    out += cp == invalid ? '?' : unicode_to_ansi(cp);
  }
  return out;
}

std::string repair_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_utf8(utf8, pos);
    // Well-formed sequences are copied byte for byte; each bad byte grows to the three bytes of
    // U+FFFD.
    if (cp == invalid)
      append_utf8(out, 0xFFFD);
    else
      out.append(utf8.substr(start, pos - start));
  }
  return out;
}

}  // namespace platform
