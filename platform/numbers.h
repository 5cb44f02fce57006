// Number text with the locale's decimal mark: the mark itself, fixed-point formatting and
// formatting with positional arguments. Nothing here reads the C library's locale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

// The locale's decimal mark, "." unless set otherwise.
char decimal_separator();
void set_decimal_separator(char mark);

// The value with `decimals` digits after the mark (below 0 counts as 0) and no thousands
// separators. Rounding works on the shortest decimal text that reads back as the value (what a
// user typed or was shown), halves away from zero: 0.125 and 1.005 at two decimals give "0.13"
// and "1.01". A value that shows as zero has no minus sign; "NAN", "INF", "-INF" for the others.
// Decimals above 340 count as 340: no double has a digit beyond.
std::string format_fixed(double value, int decimals, char decimal_mark);
inline std::string format_fixed(double value, int decimals) {
  return format_fixed(value, decimals, decimal_separator());
}

// One argument of `format`: an integer, a floating-point number or a string.
class FormatArg {
 public:
  enum class Kind { integer, floating, string };

  template <class T>
  requires std::is_integral_v<T> FormatArg(T value)
      : _kind(Kind::integer), _integer(static_cast<std::int64_t>(value)) {}
  FormatArg(double value) : _kind(Kind::floating), _floating(value) {}
  FormatArg(std::string_view value) : _kind(Kind::string), _string(value) {}
  FormatArg(const char* value) : FormatArg(std::string_view(value)) {}
  FormatArg(const std::string& value) : FormatArg(std::string_view(value)) {}

  Kind kind() const { return _kind; }
  std::int64_t integer() const { return _integer; }
  double floating() const { return _floating; }
  std::string_view string() const { return _string; }

 private:
  Kind _kind;
  std::int64_t _integer = 0;
  double _floating = 0;
  std::string_view _string;
};

// Fills a pattern of "%" [index ":"] ["-"] [width] ["." precision] type, type one of d (integer;
// precision is the least number of digits), s (string; precision cuts it) and f (fixed-point as
// format_fixed, 2 decimals unless given); "%%" is "%". Width pads with blanks, on the right
// after "-".
// An index picks the argument and the next unindexed one follows it. EConvertError for a
// malformed pattern, a missing argument or one of another kind.
std::string format(std::string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace platform
