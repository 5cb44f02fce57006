// The CNC works writer's number format and element lines.
#include "plugin/import.bxf2.xml.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace plugin {

lib::float4x4 machining_transform;

namespace {

using uint128 = unsigned __int128;

void append_decimal(std::string& out, std::uint64_t n) {
  char digits[20];
  int i = 0;
  do {
    digits[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (i > 0) out += digits[--i];
}

}  // namespace

std::string format_float(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const double magnitude = std::fabs(value);
  // magnitude = mantissa * 2^exponent exactly, the mantissa an integer below 2^53.
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  std::string text = std::signbit(value) ? "-" : "";
  if (exponent >= 0) {
    // An integer: the C library prints integral values with every digit exact.
    char digits[320];
    std::snprintf(digits, sizeof digits, "%.0f", magnitude);
    return text + digits;
  }
  // Ten-thousandths: mantissa * 10^4 / 2^shift, halves rounded up. The product stays below
  // 2^67, so from a shift of 68 on it is less than half of one unit.
  const int shift = -exponent;
  std::uint64_t units_integer = 0;
  std::uint64_t units_fraction = 0;
  if (shift < 68) {
    const uint128 scaled = static_cast<uint128>(mantissa) * 10000;
    uint128 units = scaled >> shift;
    const uint128 rest = scaled - (units << shift);
    if (rest >= static_cast<uint128>(1) << (shift - 1)) ++units;
    units_integer = static_cast<std::uint64_t>(units / 10000);
    units_fraction = static_cast<std::uint64_t>(units % 10000);
  }
  if (units_integer == 0 && units_fraction == 0) return "0";
  append_decimal(text, units_integer);
  if (units_fraction == 0) return text;
  char decimals[5] = {'0', '0', '0', '0', '\0'};
  for (int i = 3; i >= 0; --i, units_fraction /= 10)
    decimals[i] = static_cast<char>('0' + units_fraction % 10);
  int length = 4;
  while (decimals[length - 1] == '0') --length;
  text += '.';
  text.append(decimals, static_cast<std::size_t>(length));
  return text;
}

std::string xml_element(std::string prefix, std::string_view tag, std::string_view value) {
  prefix.reserve(prefix.size() + 2 * tag.size() + value.size() + 6);
  prefix += '<';
  prefix += tag;
  prefix += '>';
  prefix += value;
  prefix += "</";
  prefix += tag;
  prefix += ">\n";
  return prefix;
}

std::string xml_element(std::string prefix, std::string_view tag, double value) {
  return xml_element(std::move(prefix), tag, format_float(value));
}

std::string escape_xml_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace plugin
