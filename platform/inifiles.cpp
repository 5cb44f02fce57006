/*
 * Keeps an ini file as its list of text lines and scans them anew at each lookup, so edits have no
 * index to keep in step. The constructor notes the byte order mark and the first line break, and
 * update_file uses both to write the text back in the same form. Lookups go through find_key,
 * which searches the range that find_section gives; the integer and boolean calls build on the
 * string ones. Writes change only the lines in memory until update_file runs.
 */
#include "platform/inifiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/file_handle.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"
#include "platform/widestring.h"

namespace platform {

namespace {

constexpr std::size_t npos = std::string::npos;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The name of a "[name]" line; false for any other line.
bool section_header(std::string_view line, std::string_view& name) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return false;
  // Text after the bracket is ignored: "[ a ] x" names section "a". Without a closing bracket the
  // line is no header and ends no section.
  const auto close = line.find(']');
  if (close == npos) return false;
  name = trim(line.substr(1, close - 1));
  return true;
}

// The key and value of a "key=value" line; false for comments and other lines.
bool entry(std::string_view line, std::string_view& key, std::string_view& value) {
  line = trim(line);
  if (line.empty() || line.front() == ';') return false;
  // The first "=" splits, so "a=b=c" gives key "a" and value "b=c".
  const auto eq = line.find('=');
  if (eq == npos) return false;
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  return true;
}

// The file's bytes; false when it does not exist.
bool read_bytes(const std::string& path, std::string& bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the file
  // type test below then turns it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    raise_in_out_error("Cannot open file", path, errno);
  }
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // errno is saved at once, because the close below may overwrite it.
      if (n < 0) error = errno;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (error != 0) raise_in_out_error("Cannot read file", path, error);
  return true;
}

void write_bytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) raise_in_out_error("Cannot create file", path, errno);
  int error = write_all(fd, bytes.data(), bytes.size());
  // Closing can report a write failure that surfaced late; an earlier error takes precedence,
  // being the first cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) raise_in_out_error("Cannot write file", path, error);
}

// Takes an optional sign, an optional hexadecimal prefix, then digits up to the end of the text.
// Sets value only on success.
bool parse_integer(std::string_view text, std::int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // from_chars accepts no sign for an unsigned type, so "--5" fails here, as does "12x", where it
  // stops before the end.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  // Hexadecimal may spell all 32 bits; decimal must fit the signed range.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  if (magnitude > limit) return false;
  // Negation wraps in unsigned arithmetic, so "-2147483648" needs no special case: its low 32 bits
  // are 0x80000000, the smallest integer. "$FFFFFFFF" likewise becomes -1.
  const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
  value = static_cast<std::int32_t>(bits);
  return true;
}

std::string encode_utf16(std::string_view utf8, bool big_endian) {
  std::string out;
  for (const char16_t unit : to_wide(utf8)) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    // U+20AC is written as 20 AC in big-endian order and as AC 20 in little-endian.
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

}  // namespace

TMemIniFile::TMemIniFile(std::string file_name) : _file_name(std::move(file_name)) {
  std::string bytes;
  // A missing file leaves no lines and the defaults: ANSI and "\n".
  if (!read_bytes(_file_name, bytes)) return;
  if (bytes.starts_with("\xEF\xBB\xBF"))
    _encoding = Encoding::utf8;
  else if (bytes.starts_with("\xFF\xFE"))
    _encoding = Encoding::utf16_le;
  else if (bytes.starts_with("\xFE\xFF"))
    _encoding = Encoding::utf16_be;
  const std::string text = decode_text(bytes);
  const auto end_of_first_line = text.find_first_of("\r\n");
  // The first line break decides for the whole file; a text without one keeps "\n".
  if (end_of_first_line != npos && text.compare(end_of_first_line, 2, "\r\n") == 0)
    _line_break = "\r\n";
  _lines = split_lines(text);
}

std::pair<std::size_t, std::size_t> TMemIniFile::find_section(std::string_view section) const {
  std::size_t first = npos;
  for (std::size_t i = 0; i < _lines.size(); ++i) {
    std::string_view name;
    if (!section_header(_lines[i], name)) continue;
    // Any next header closes the section, whatever its name. For "[a]", "x=1", "[b]", section "a"
    // gives {1, 2}. A second "[a]" further down is therefore never searched.
    if (first != npos) return {first, i};
    if (same_ascii_text(name, section)) first = i + 1;
  }
  return {first, _lines.size()};
}

std::size_t TMemIniFile::find_key(std::string_view section, std::string_view key) const {
  const auto [first, last] = find_section(section);
  if (first == npos) return npos;
  for (std::size_t i = first; i < last; ++i) {
    std::string_view k, v;
    // The first of duplicate keys wins, for reading and for replacing.
    if (entry(_lines[i], k, v) && same_ascii_text(k, key)) return i;
  }
  return npos;
}

std::string TMemIniFile::read_string(std::string_view section, std::string_view key,
                                     std::string_view default_value) const {
  const std::size_t i = find_key(section, key);
  if (i == npos) return std::string(default_value);
  std::string_view k, v;
  entry(_lines[i], k, v);
  return std::string(v);
}

std::int32_t TMemIniFile::read_integer(std::string_view section, std::string_view key,
                                       std::int32_t default_value) const {
  std::int32_t value;
  // A missing key reads as empty text, which parse_integer rejects, so it takes the same path to
  // the default as a malformed value.
  return parse_integer(read_string(section, key, {}), value) ? value : default_value;
}

bool TMemIniFile::read_bool(std::string_view section, std::string_view key,
                            bool default_value) const {
  return read_integer(section, key, default_value ? 1 : 0) != 0;
}

void TMemIniFile::write_string(std::string_view section, std::string_view key,
                               std::string_view value) {
  std::string line(trim(key));
  line.append("=").append(trim(value));
  if (const std::size_t i = find_key(section, key); i != npos) {
    _lines[i] = std::move(line);
    return;
  }
  auto [first, last] = find_section(section);
  if (first == npos) {
    // Sets the new section off with one blank line, unless the file is empty or already ends in
    // one.
    if (!_lines.empty() && !trim(_lines.back()).empty()) _lines.emplace_back();
    std::string header = "[";
    header.append(section).append("]");
    _lines.push_back(std::move(header));
    _lines.push_back(std::move(line));
    return;
  }
  // After the section's last non-blank line, so blank lines before the next section stay there.
  while (last > first && trim(_lines[last - 1]).empty()) --last;
  // The walk back stops at first, so a section holding nothing but blank lines gets the key
  // directly under its header.
  _lines.insert(_lines.begin() + static_cast<std::ptrdiff_t>(last), std::move(line));
}

void TMemIniFile::write_integer(std::string_view section, std::string_view key,
                                std::int32_t value) {
  write_string(section, key, std::to_string(value));
}

void TMemIniFile::write_bool(std::string_view section, std::string_view key, bool value) {
  write_string(section, key, value ? "1" : "0");
}

void TMemIniFile::update_file() const {
  std::string text;
  // The last line gets a break too.
  for (const std::string& line : _lines) text += line + _line_break;
  switch (_encoding) {
    case Encoding::ansi:
      return write_bytes(_file_name, utf8_to_ansi(text));
    case Encoding::utf8:
      return write_bytes(_file_name, "\xEF\xBB\xBF" + text);
    case Encoding::utf16_le:
      return write_bytes(_file_name, "\xFF\xFE" + encode_utf16(text, false));
    case Encoding::utf16_be:
      return write_bytes(_file_name, "\xFE\xFF" + encode_utf16(text, true));
  }
}

}  // namespace platform
