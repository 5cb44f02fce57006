/*
 * Converts lengths to and from metres and writes numbers as decimal or fractional text. The units
 * table has to be filled before register_units runs, because that copies each record into a unit
 * object of its own and appends it to the manager's list. Those objects multiply by their factor
 * towards metres and divide by it on the way back. The styles know nothing of units: they first
 * strip noise from a number with round_digits, then write it at their own precision.
 */
#include "conversion/uConversionUnits.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/math.fpu.h"
#include "platform/float_text.h"
#include "platform/never_destroyed.h"
#include "platform/numbers.h"
#include "platform/widestring.h"

namespace conversion {

namespace {
constinit platform::NeverDestroyed<lib::_array<TUnitsRec>> units_table_storage;
}
constinit lib::_array<TUnitsRec>& units_table = units_table_storage.value;

void initialize_units_table() {
  const double inch = 0.0254;
  // The product in double arithmetic: one unit in the last place below the double nearest
  // 0.3048.
  const double foot = 12 * inch;
  // Captions are the defaults of localizable texts; names never change.
  units_table = {
      {u"mm", u"mm", {u" %s", u" %s\u00B2", u" %s\u00B3"}, 0.001},
      {u"cm", u"cm", {u" %s", u" %s\u00B2", u" %s\u00B3"}, 0.01},
      {u"dm", u"dm", {u" %s", u" %s\u00B2", u" %s\u00B3"}, 0.1},
      {u"m", u"m", {u" %s", u" %s\u00B2", u" %s\u00B3"}, 1.0},
      {u"in", u"in", {u" %s", u" sq %s", u" cu %s"}, inch},
      {u"ft", u"ft", {u" %s", u" sq %s", u" cu %s"}, foot},
      // The marks follow the number directly.
      {u"\"", u"\"", {u"%s", u" sq%s", u" cu%s"}, inch},
      {u"'", u"'", {u"%s", u" sq%s", u" cu%s"}, foot},
  };
}

// The temporary takes the records and frees them at the end of the statement. Units already
// registered are unaffected, since each holds its own record.
void finalize_units_table() { lib::_array<TUnitsRec>().swap(units_table); }

double round_digits(double value, std::int32_t digits) {
  if (lib::is_not_finite(value)) return value;
  const char mark = platform::decimal_separator();
  // Widened to 64 bits so that adding 3 cannot overflow. With digits 0, 0.1 + 0.2 is written as
  // 0.300 and read back as 0.3.
  const auto decimals =
      static_cast<int>(std::clamp<std::int64_t>(std::int64_t{digits} + 3, 0, 340));
  const std::string text = platform::format_fixed(value, decimals, mark);
  double result = value;
  platform::try_text_to_double(text, mark, result);
  return result;
}

void register_units(IConversionManager* manager) {
  if (!manager) return;
  const auto list = manager->get_units_list();
  for (const TUnitsRec& rec : units_table) list->add(lib::make<CUnits>(rec));
}

void register_styles(IConversionManager* manager) {
  if (!manager) return;
  const auto list = manager->get_styles_list();
  list->add(lib::make<CDecimal>());
  list->add(lib::make<CFractional>());
}

namespace {

// Multiplies exponent - 1 times, so a length uses the factor untouched and a volume in cm uses
// 0.01 * 0.01 * 0.01. Callers check the exponent first.
double integer_power(double base, TFormatExponent exponent) {
  double result = base;
  for (int i = 1; i < exponent; ++i) result *= base;
  return result;
}

// Ties to even whatever the rounding mode.
double round_half_even(double x) {
  // std::round sends halves away from zero, so 2.5 gives 3 at a distance of exactly 0.5; halving
  // first gives 2 * round(1.25) = 2.
  const double r = std::round(x);
  if (std::fabs(r - x) == 0.5) return 2.0 * std::round(x / 2.0);
  return r;
}

}  // namespace

double CUnits::to_base(double value, TFormatExponent exponent) {
  check_exponent(exponent);
  return value * integer_power(_info.urFactor, exponent);
}

double CUnits::from_base(double value, TFormatExponent exponent) {
  check_exponent(exponent);
  const double quotient = value / integer_power(_info.urFactor, exponent);
  if (lib::is_not_finite(quotient)) throw lib::EZeroDivide();
  return quotient;
}

WideString CUnits::get_suffix(TFormatExponent exponent) {
  check_exponent(exponent);
  // Exponents 1 to 3 select entries 0 to 2: for inches, 2 picks " sq %s" and gives " sq in".
  const std::string format = platform::from_wide(_info.urFormats[exponent - 1u]);
  return platform::to_wide(platform::format(format, {platform::from_wide(_info.urCaption)}));
}

WideString CDecimal::get_name() { return u"decimal"; }

WideString CDecimal::get_caption() { return u"decimal"; }

double CDecimal::get_step(bool large, std::int32_t precision) {
  const std::int32_t p = std::clamp(precision, 0, max_precision);
  double power = 1;
  for (std::int32_t i = 0; i < p; ++i) power *= 10;  // exact up to 10^22
  // A float holds powers of ten exactly up to 10^10; above that the power is rounded to 24
  // significant bits and the step shifts with it.
  const double step = 1.0 / static_cast<double>(static_cast<float>(power));
  if (lib::is_not_finite(step)) throw lib::EZeroDivide();
  return large ? step * 10 : step;
}

WideString CDecimal::format_value(double value, TFormatFlags flags, std::int32_t precision) {
  const std::int32_t p = std::clamp(precision, 0, max_precision);
  const char mark = platform::decimal_separator();
  std::string text = platform::format_fixed(round_digits(value, p), p, mark);
  // Only zeros behind a mark may go: 2.50 becomes 2.5 and 3.00 becomes 3, while 100 at precision 0
  // keeps its zeros.
  if (flags.contains(ffTruncate) && text.find(mark) != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == mark) text.pop_back();
    if (text.empty()) text.push_back('0');
  }
  return platform::to_wide(text);
}

WideString CFractional::get_name() { return u"fractional"; }

WideString CFractional::get_caption() { return u"fractional"; }

double CFractional::get_step(bool large, std::int32_t precision) {
  if (large) return 1.0;
  const std::int32_t p = std::clamp(precision, 0, max_precision);
  const double step = 1.0 / static_cast<double>(std::uint32_t{1} << p);
  if (lib::is_not_finite(step)) throw lib::EZeroDivide();
  return step;
}

WideString CFractional::format_value(double value, TFormatFlags flags, std::int32_t precision) {
  if (lib::is_not_finite(value)) throw lib::EZeroDivide();
  const std::int32_t p = std::clamp(precision, 0, max_precision);
  std::int32_t d = std::int32_t{1} << p;
  if (d == 1) return platform::to_wide(platform::format_fixed(round_digits(value, 0), 0));

  const double w = round_digits(std::fabs(value), p);
  const double truncated = std::trunc(w);
  // 3.25 at precision 2 leaves 0.25 * 4 = 1, giving 3 1/4.
  auto n = static_cast<std::int32_t>(round_half_even((w - truncated) * d));
  double carry = 0;
  // 2.99 at precision 2 gives 3.96, rounded to 4 quarters, which must count as one more whole.
  if (n == d) {
    n = 0;
    carry = 1;
  }
  if (flags.contains(ffUpround)) {
    // Reduces 4/16 to 1/4. The denominator is a power of two, so halving is enough; without the
    // test for n > 0 a zero numerator would loop on.
    while (n > 0 && n % 2 == 0) {
      n /= 2;
      d /= 2;
    }
  }
  const double whole = truncated + carry;
  std::string text;
  // Without ffTruncate a zero fraction stays visible, as in 3 0/4 or 0/4.
  if (flags.contains(ffTruncate) && n == 0)
    text = platform::format("%0:.0f", {whole, n, d});
  else if (whole == 0)
    text = platform::format("%1:d/%2:d", {whole, n, d});
  else
    text = platform::format("%0:.0f %1:d/%2:d", {whole, n, d});
  // The sign depends on what is shown, so -0.01 at precision 2 does not read as minus zero.
  if (value < 0 && (whole != 0 || n != 0)) text = '-' + text;
  return platform::to_wide(text);
}

}  // namespace conversion
