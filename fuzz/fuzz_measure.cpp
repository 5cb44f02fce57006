// Measure texts into the parser, with and without default units; what it reads is formatted
// back through both styles.
#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/uConversion_IMPL.h"
#include "conversion/uFormatSettings.h"
#include "lib/math.fpu.h"
#include "platform/codepage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  conversion::initialize_units();
  return 0;
}

// The first byte picks the default units (its value mod 9: the eight units, or none) and a
// precision; the rest is the text, as the ANSI bytes the parser scans.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int control = data[0];
  const std::string text =
      platform::ansi_to_utf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  const auto manager = conversion::get_conversion_manager();
  platform::com_ptr<conversion::IFormatUnits> units;
  if (control % 9 < 8) units = manager->get_units_list()->get_item(control % 9);
  conversion::CConversionParser parser(units);
  double value = 0;
  if (!parser.parse(text, value)) return 0;

  const auto settings = conversion::current_format_settings;
  settings->set_units(units);
  settings->set_precision(control / 9 - 2);
  for (const char16_t* style : {u"decimal", u"fractional"}) {
    settings->set_style_name(style);
    for (const std::uint8_t exponent : {1, 3}) {
      try {
        settings->format_value(value, exponent);
      } catch (const lib::EZeroDivide&) {
        // a value too large for the unit, or not a number
      }
    }
  }
  return 0;
}
