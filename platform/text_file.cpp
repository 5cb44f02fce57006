// Reading text files whole: byte-order mark, decoding, line breaks.
#include "platform/text_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/file_handle.h"
#include "platform/sysutils.h"

namespace platform {

namespace {

// Reads two bytes at a time in the order `big_endian` gives, joins surrogate pairs and leaves the
// UTF-8 form to append_utf8. Empty input gives an empty string.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(bytes[i + (big_endian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(bytes[i + (big_endian ? 0 : 1)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // The i + 3 bound keeps the second unit of a pair inside the input; a high surrogate at the
    // very end falls through to the single-unit case.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // For the units D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, u);  // a lone surrogate becomes U+FFFD there
  }
  // After an even number of bytes i equals the size here; after an odd number one byte is left
  // over.
  if (i < bytes.size()) append_utf8(out, 0xFFFD);
  return out;
}

bool starts_with_bytes(std::string_view bytes, std::string_view mark) {
  // substr clamps to the text's end, so a text shorter than the mark compares unequal instead of
  // raising.
  return bytes.substr(0, mark.size()) == mark;
}

}  // namespace

std::string decode_text(std::string_view bytes) {
  if (starts_with_bytes(bytes, "\xEF\xBB\xBF")) return repair_utf8(bytes.substr(3));
  if (starts_with_bytes(bytes, "\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (starts_with_bytes(bytes, "\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  return ansi_to_utf8(bytes);
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one break, while "a\r\rb" gives "a", "" and "b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::vector<std::string> read_text_lines(const std::string& path) {
  // The stream keeps the system's reason to itself; errno still holds it.
  const auto fail = [&](const char* action, int error) {
    if (trace_listening())
      trace(TraceKind::error, "files", path, {},
            error != 0 ? in_out_cause(action, error) : std::string(action));
    return EInOutError(std::string(action) + " \"" + path + "\"");
  };
  // Cleared first so that an older failure's number is not reported; with 0, `fail` traces the
  // bare action.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fail("Cannot open file", errno);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw fail("Cannot read file", errno);
  return split_lines(decode_text(bytes));
}

}  // namespace platform
