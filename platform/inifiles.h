// The run-time library's in-memory ini file: sections in square brackets, lines key=value,
// read whole when opened and written whole on request. Section and key names compare with
// ASCII letter case ignored; keys and values are trimmed of blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TMemIniFile {
 public:
  // Reads the file; a missing one is empty. EInOutError when it exists but cannot be read.
  explicit TMemIniFile(std::string file_name);

  const std::string& file_name() const { return _file_name; }

  std::string read_string(std::string_view section, std::string_view key,
                          std::string_view default_value) const;
  // A missing key, or a value that is no integer (decimal, or hexadecimal after "$" or "0x"),
  // gives the default.
  std::int32_t read_integer(std::string_view section, std::string_view key,
                            std::int32_t default_value) const;
  // An integer: 0 is false, any other true.
  bool read_bool(std::string_view section, std::string_view key, bool default_value) const;

  // Replaces the key's value where it stands, or adds the key (and its section) at the end.
  void write_string(std::string_view section, std::string_view key, std::string_view value);
  void write_integer(std::string_view section, std::string_view key, std::int32_t value);
  // "1" or "0".
  void write_bool(std::string_view section, std::string_view key, bool value);

  // Writes the whole file back in the encoding and line breaks it was read with: every line
  // not written to stays as it was, comments included. EInOutError when it cannot be written.
  void update_file() const;

 private:
  enum class Encoding { ansi, utf8, utf16_le, utf16_be };

  // The index of the key's line in the section, or npos.
  std::size_t find_key(std::string_view section, std::string_view key) const;
  // [first, last) of the section's lines after its header; first is npos when it is missing.
  std::pair<std::size_t, std::size_t> find_section(std::string_view section) const;

  std::string _file_name;
  std::vector<std::string> _lines;  // UTF-8, without line breaks
  Encoding _encoding = Encoding::ansi;
  std::string _line_break = "\n";
};

}  // namespace platform
