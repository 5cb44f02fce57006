// Fixed-point text built from the shortest decimal digits of a value, and the positional
// pattern formatter.
#include "platform/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/sysutils.h"

namespace platform {

namespace {

// Used by the two-argument format_fixed, and through it by the "f" type of format; callers that
// pass a mark bypass it.
char locale_decimal_mark = '.';

constexpr int max_decimals = 340;

// The digits of a positive finite value and the power of ten of the first one.
struct Digits {
  // 12.5 is held as digits "125" with exponent 1.
  std::string digits;
  int exponent = 0;
};

Digits shortest_digits(double magnitude) {
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // which fits easily in the buffer.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  Digits d;
  for (const char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  // from_chars accepts a minus but no plus, so the plus is skipped.
  const std::size_t from = e + (text[e + 1] == '+' ? 2 : 1);
  std::from_chars(text.data() + from, text.data() + text.size(), d.exponent);
  return d;
}

// Adds one to a string of decimal digits.
void increment(std::string& number) {
  // Trailing nines turn to zeros and carry: "199" becomes "200", and "99" grows to "100".
  std::size_t i = number.size();
  while (i > 0 && number[i - 1] == '9') number[--i] = '0';
  if (i == 0)
    number.insert(number.begin(), '1');
  else
    ++number[i - 1];
}

// round(magnitude * 10^decimals) as a string of digits, halves away from zero.
std::string scaled_digits(double magnitude, int decimals) {
  // Zero has no first significant digit, so it never reaches shortest_digits.
  if (magnitude == 0) return "0";
  const Digits d = shortest_digits(magnitude);
  const int count = static_cast<int>(d.digits.size());
  // For 0.125 at two decimals the digits are "125" and the exponent -1, so last is 1: "12" is
  // kept, and the following 5 rounds it up to "13".
  const int last = d.exponent + decimals;  // index of the last digit kept
  if (last < -1) return "0";
  // No digit is kept, but the first one stands right after the rounding place: 0.05 at one decimal
  // gives "1". Smaller values have already returned "0".
  if (last == -1) return d.digits[0] >= '5' ? "1" : "0";
  if (last >= count - 1)
    return d.digits + std::string(static_cast<std::size_t>(last - count + 1), '0');
  std::string kept = d.digits.substr(0, static_cast<std::size_t>(last + 1));
  if (d.digits[static_cast<std::size_t>(last + 1)] >= '5') increment(kept);
  return kept;
}

[[noreturn]] void invalid_format(std::string_view pattern) {
  throw EConvertError("Format '" + std::string(pattern) +
                      "' invalid or incompatible with argument");
}

}  // namespace

char decimal_separator() { return locale_decimal_mark; }

void set_decimal_separator(char mark) { locale_decimal_mark = mark; }

std::string format_fixed(double value, int decimals, char decimal_mark) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // The cap also keeps the sum of exponent and decimals far from overflow.
  decimals = std::clamp(decimals, 0, max_decimals);
  std::string number = scaled_digits(std::fabs(value), decimals);
  const auto fraction = static_cast<std::size_t>(decimals);
  // Leaves at least one digit before the mark: 0.05 at two decimals gives "5", padded to "005" and
  // shown as "0.05".
  if (number.size() < fraction + 1) number.insert(0, fraction + 1 - number.size(), '0');

  std::string text;
  // Tested on the rounded digits, so -0.001 at two decimals shows as "0.00".
  const bool zero = number.find_first_not_of('0') == std::string::npos;
  if (value < 0 && !zero) text += '-';
  text.append(number, 0, number.size() - fraction);
  if (fraction > 0) {
    text += decimal_mark;
    text.append(number, number.size() - fraction);
  }
  return text;
}

std::string format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  // Copied for access by index. String arguments remain views, so their text must live until the
  // call returns.
  const std::vector<FormatArg> arguments(args);
  std::string out;
  std::size_t next_argument = 0;
  std::size_t i = 0;
  // Moves i past the digits, or leaves everything as it was when there are none. The cap keeps the
  // multiplication within int however long the number.
  const auto read_number = [&](int& number) {
    if (i >= pattern.size() || pattern[i] < '0' || pattern[i] > '9') return false;
    number = 0;
    for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i)
      number = std::min(number * 10 + (pattern[i] - '0'), 1'000'000);
    return true;
  };

  while (i < pattern.size()) {
    const char c = pattern[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < pattern.size() && pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    int number = 0;
    const std::size_t spec_start = i;
    if (read_number(number)) {
      if (i < pattern.size() && pattern[i] == ':') {
        next_argument = static_cast<std::size_t>(number);
        ++i;
      } else {
        // Without a colon the digits were a width, so they are read again below: "%5d" has width
        // 5, "%1:d" takes argument 1, counting from 0.
        i = spec_start;
      }
    }
    bool left = false;
    if (i < pattern.size() && pattern[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    read_number(width);
    // -1 stands for no precision given, as 0 is a valid one.
    int precision = -1;
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      if (!read_number(precision)) invalid_format(pattern);
    }
    if (i >= pattern.size() || next_argument >= arguments.size()) invalid_format(pattern);
    const char type = pattern[i++];
    // Advancing from an explicit index too makes "%1:s %s" take arguments 1 and 2.
    const FormatArg& arg = arguments[next_argument++];

    std::string field;
    switch (type) {
      case 'd':
      case 'D': {
        if (arg.kind() != FormatArg::Kind::integer) invalid_format(pattern);
        const std::int64_t v = arg.integer();
        // Negated as unsigned, because the lowest 64-bit value has no positive signed counterpart.
        std::string digits =
            std::to_string(v < 0 ? -static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
        if (precision > static_cast<int>(digits.size()))
          digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        // The sign comes after the zero padding and does not count as a digit: -5 with precision 3
        // gives "-005".
        field = (v < 0 ? "-" : "") + digits;
        break;
      }
      case 's':
      case 'S':
        if (arg.kind() != FormatArg::Kind::string) invalid_format(pattern);
        field = arg.string();
        if (precision >= 0 && field.size() > static_cast<std::size_t>(precision))
          field.resize(static_cast<std::size_t>(precision));
        break;
      case 'f':
      case 'F':
        if (arg.kind() != FormatArg::Kind::floating) invalid_format(pattern);
        field = format_fixed(arg.floating(), precision < 0 ? 2 : precision);
        break;
      default:
        invalid_format(pattern);
    }
    // A field longer than the width is kept whole; without the max, the negative difference would
    // become a huge size.
    const auto pad = static_cast<std::size_t>(std::max(0, width - static_cast<int>(field.size())));
    if (left)
      out += field + std::string(pad, ' ');
    else
      out += std::string(pad, ' ') + field;
  }
  return out;
}

}  // namespace platform
