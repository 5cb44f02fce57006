// The built-in length units and number styles of the conversion manager.
#pragma once

#include <array>
#include <cstdint>

#include "conversion/uConversion_INTF.h"
#include "lib/uInterfacedObjects.h"
#include "lib/uList.h"

namespace conversion {

// One length unit.
struct TUnitsRec {
  WideString urName;     // looked up ignoring the case of ASCII letters
  WideString urCaption;  // shown to users and put into suffixes
  std::array<WideString, 3>
      urFormats;    // suffix of a length, an area, a volume; "%s" is the caption
  double urFactor;  // metres per unit
};

// mm, cm, dm, m, in, ft, the inch mark and the foot mark; filled while the module is loaded.
extern lib::_array<TUnitsRec>& units_table;

void initialize_units_table();
void finalize_units_table();

// The value rounded to digits + 3 decimals through the locale's fixed-point text, which
// removes floating-point noise before a style rounds to its own digits.
double round_digits(double value, std::int32_t digits);

// Append the eight units, then the styles "decimal" and "fractional", to the manager's lists;
// nothing without a manager.
void register_units(IConversionManager* manager);
void register_styles(IConversionManager* manager);

class CUnits : public lib::CInterfacedObject<IFormatUnits> {
 public:
  explicit CUnits(const TUnitsRec& info) : _info(info) {}

  WideString get_name() override { return _info.urName; }
  WideString get_caption() override { return _info.urCaption; }
  double to_base(double value, TFormatExponent exponent) override;
  // EZeroDivide when the quotient is not finite.
  double from_base(double value, TFormatExponent exponent) override;
  WideString get_suffix(TFormatExponent exponent) override;

 private:
  TUnitsRec _info;
};

// Fixed decimals. Precisions below 0 count as 0, above 20 as 20.
class CDecimal : public lib::CInterfacedObject<IFormatStyle> {
 public:
  static constexpr std::int32_t max_precision = 20;

  WideString get_name() override;
  WideString get_caption() override;
  double get_step(bool large, std::int32_t precision) override;
  WideString format_value(double value, TFormatFlags flags, std::int32_t precision) override;
};

// Fractions with the denominator 2^precision, such as 3 1/4. Precisions below 0 count as 0,
// above 30 as 30; negative values read as their magnitude with a minus sign in front.
class CFractional : public lib::CInterfacedObject<IFormatStyle> {
 public:
  static constexpr std::int32_t max_precision = 30;

  WideString get_name() override;
  WideString get_caption() override;
  double get_step(bool large, std::int32_t precision) override;
  // EZeroDivide for a NaN or an infinity, which have no whole part.
  WideString format_value(double value, TFormatFlags flags, std::int32_t precision) override;
};

}  // namespace conversion
