// Text files read whole into lines, as the platform's string list loads them: a byte-order mark
// chooses UTF-8, UTF-16 LE or UTF-16 BE, else the text is in the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file's bytes as UTF-8 text, without the byte-order mark. A malformed sequence of a
// Unicode encoding (a lone surrogate, an odd last byte, bad UTF-8) becomes U+FFFD.
std::string decode_text(std::string_view bytes);

// The lines of a text; lines end with CR LF, LF or CR, and a line break at the very end adds no
// empty line.
std::vector<std::string> split_lines(std::string_view text);

// The decoded lines of the file; raises EInOutError when it cannot be read.
std::vector<std::string> read_text_lines(const std::string& path);

}  // namespace platform
