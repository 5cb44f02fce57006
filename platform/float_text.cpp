// The general number format by hand (C's %G places the switch to scientific notation and
// writes the exponent differently) and the strict decimal reading of numbers.
#include "platform/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

// A positive value as significant digits d1 d2 ... dn (no trailing zeros) times
// 10^(exponent - n + 1), i.e. d1.d2...dn E exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The scientific rendering of a positive finite value with `after_point` digits after the
// point, split into its digits and exponent.
Decimal render_scientific(double magnitude, int after_point) {
  char buffer[800];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                    std::chars_format::scientific, after_point);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  Decimal d;
  d.digits.reserve(e);
  for (const char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  d.exponent);
  return d;
}

// True when the digits from `from` on read 5000... or 4999..., where a rounded rendering cannot
// tell on which side of the half the exact value lies.
bool near_half(const std::string& digits, std::size_t from) {
  const char first = digits[from];
  if (first != '5' && first != '4') return false;
  const char rest = first == '5' ? '0' : '9';
  return std::all_of(digits.begin() + static_cast<std::ptrdiff_t>(from) + 1, digits.end(),
                     [rest](char c) { return c == rest; });
}

// The magnitude rounded half away from zero to `precision` significant digits, from its exact
// decimal expansion.
Decimal round_significant(double magnitude, int precision) {
  const auto kept = static_cast<std::size_t>(precision);
  Decimal d = render_scientific(magnitude, precision + 8);
  // A double's exact expansion has at most 767 significant digits.
  if (near_half(d.digits, kept)) d = render_scientific(magnitude, 766);
  const bool round_up = d.digits[kept] >= '5';
  d.digits.resize(kept);
  if (round_up) {
    std::size_t i = kept;
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exponent;
    } else {
      ++d.digits[i - 1];
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

}  // namespace

std::string format_general(double value, int precision, char decimal_mark) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  precision = std::clamp(precision, 1, 17);
  const Decimal d = round_significant(std::fabs(value), precision);
  const int n = static_cast<int>(d.digits.size());
  const int integer_digits = d.exponent + 1;

  std::string text = value < 0 ? "-" : "";
  if (integer_digits > precision || integer_digits < -3) {
    text += d.digits[0];
    if (n > 1) (text += decimal_mark).append(d.digits, 1);
    text += 'E';
    if (d.exponent < 0) text += '-';
    text += std::to_string(std::abs(d.exponent));
  } else if (integer_digits <= 0) {
    text += '0';
    text += decimal_mark;
    text.append(static_cast<std::size_t>(-integer_digits), '0');
    text += d.digits;
  } else if (n <= integer_digits) {
    text += d.digits;
    text.append(static_cast<std::size_t>(integer_digits - n), '0');
  } else {
    text.append(d.digits, 0, static_cast<std::size_t>(integer_digits));
    text += decimal_mark;
    text.append(d.digits, static_cast<std::size_t>(integer_digits));
  }
  return text;
}

namespace {

// The number in C notation for from_chars, and the decimal exponent of its leading digit when
// it is not zero (to tell an underflow from an overflow).
struct Scanned {
  std::string c_text;
  bool zero = true;
  long magnitude = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool scan_number(std::string_view text, char decimal_mark, Scanned& out) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return false;
  text = text.substr(begin, text.find_last_not_of(' ') + 1 - begin);

  std::size_t i = 0;
  std::string& c = out.c_text;
  if (text[i] == '+' || text[i] == '-') {
    if (text[i] == '-') c += '-';
    ++i;
  }
  long integer_digits = 0;  // significant integer digits, leading zeros skipped
  long leading_fraction_zeros = 0;
  bool any_digit = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    any_digit = true;
    c += text[i];
    if (text[i] != '0' || !out.zero) {
      out.zero = false;
      ++integer_digits;
    }
  }
  if (i < text.size() && text[i] == decimal_mark) {
    c += '.';
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      any_digit = true;
      c += text[i];
      if (out.zero && text[i] == '0') ++leading_fraction_zeros;
      if (text[i] != '0') out.zero = false;
    }
  }
  if (!any_digit) return false;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    c += 'e';
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      c += text[i++];
    }
    if (i == text.size() || !is_digit(text[i])) return false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      c += text[i];
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000L);
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  out.magnitude =
      exponent + (integer_digits > 0 ? integer_digits - 1 : -leading_fraction_zeros - 1);
  return true;
}

template <typename T>
bool try_text_to(std::string_view text, char decimal_mark, T& value) {
  Scanned s;
  if (!scan_number(text, decimal_mark, s)) return false;
  T result{};
  const char* first = s.c_text.data();
  const char* last = first + s.c_text.size();
  const auto r = std::from_chars(first, last, result);
  if (r.ec == std::errc::result_out_of_range) {
    if (s.zero || s.magnitude >= 0) return false;
    result = s.c_text[0] == '-' ? -T(0) : T(0);
  } else if (r.ec != std::errc() || r.ptr != last) {
    return false;
  }
  value = result;
  return true;
}

}  // namespace

bool try_text_to_double(std::string_view text, char decimal_mark, double& value) {
  return try_text_to(text, decimal_mark, value);
}

bool try_text_to_single(std::string_view text, char decimal_mark, float& value) {
  return try_text_to(text, decimal_mark, value);
}

}  // namespace platform
