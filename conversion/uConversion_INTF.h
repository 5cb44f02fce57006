// How the module and the host see unit conversion: named units and styles, format settings,
// and the conversion manager that knows them and reads measures.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "lib/uList.h"
#include "platform/com.h"
#include "platform/numbers.h"
#include "platform/sysutils.h"

namespace conversion {

using platform::com_ptr;
using platform::GUID;
using platform::IInterface;
using platform::WideString;

// The power of the length unit: 1 length, 2 area, 3 volume.
using TFormatExponent = std::uint8_t;

// A measure text that cannot be read; its message is empty.
class EConversion : public platform::Exception {
 public:
  EConversion() = default;
};

// An exponent outside 1 to 3, which no unit has a suffix or a power for.
class EFormatExponent : public platform::Exception {
 public:
  explicit EFormatExponent(int exponent)
      : Exception(platform::format("Exponent %d is not 1, 2 or 3", {exponent})) {}
};

inline void check_exponent(TFormatExponent exponent) {
  if (exponent < 1 || exponent > 3) throw EFormatExponent(exponent);
}

enum TFormatFlag : std::uint8_t {
  ffUnits,     // append the unit suffix
  ffTruncate,  // drop trailing zeros, or a zero fraction
  ffUpround,   // reduce fractions to lowest terms
};

// A set of TFormatFlag held in one byte: bit 0 ffUnits, bit 1 ffTruncate, bit 2 ffUpround.
class TFormatFlags {
 public:
  constexpr TFormatFlags() = default;
  constexpr TFormatFlags(std::initializer_list<TFormatFlag> flags) {
    for (const TFormatFlag f : flags) _bits |= bit(f);
  }
  // Bits beyond the three flags are dropped.
  static constexpr TFormatFlags from_bits(std::uint8_t bits) {
    TFormatFlags f;
    f._bits = bits & 0x07;
    return f;
  }

  constexpr std::uint8_t bits() const { return _bits; }
  constexpr bool contains(TFormatFlag f) const { return (_bits & bit(f)) != 0; }
  constexpr TFormatFlags with(TFormatFlag f, bool on) const {
    return from_bits(on ? _bits | bit(f) : _bits & ~bit(f));
  }
  friend constexpr bool operator==(TFormatFlags a, TFormatFlags b) = default;

 private:
  static constexpr std::uint8_t bit(TFormatFlag f) { return static_cast<std::uint8_t>(1u << f); }
  std::uint8_t _bits = 0;
};

struct INamedObject : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{F33A192B-1AB9-4599-83FE-7220A17C0811}"};
  // The internal name, compared when objects are looked up.
  static constexpr int get_name_slot = 3;
  virtual WideString get_name() = 0;
  // The text shown to users.
  static constexpr int get_caption_slot = 4;
  virtual WideString get_caption() = 0;
};

// A length unit: converts to and from metres (square or cubic metres for exponents 2 and 3).
struct IFormatUnits : INamedObject {
  using parent = INamedObject;
  static constexpr GUID iid{"{1EC26748-A7D6-421F-B0B3-1F2E34BBC5A0}"};
  virtual double to_base(double value, TFormatExponent exponent) = 0;
  virtual double from_base(double value, TFormatExponent exponent) = 0;
  virtual WideString get_suffix(TFormatExponent exponent) = 0;
};

// A number style: a value in its unit as text, and the step between shown values.
struct IFormatStyle : INamedObject {
  using parent = INamedObject;
  static constexpr GUID iid{"{632D98A3-73BF-4177-A5F3-41AF50ACC9F5}"};
  virtual double get_step(bool large, std::int32_t precision) = 0;
  virtual WideString format_value(double value, TFormatFlags flags, std::int32_t precision) = 0;
};

// How lengths given in metres are shown to a user and how typed measures are read back.
struct IFormatSettings : INamedObject {
  using parent = INamedObject;
  static constexpr GUID iid{"{C0259CEA-1ADA-4EAB-8408-44B2B6A3582C}"};
  // Empty when there is no style.
  static constexpr int get_style_name_slot = 5;
  virtual WideString get_style_name() = 0;
  // Empty when there are no units.
  static constexpr int get_units_name_slot = 6;
  virtual WideString get_units_name() = 0;
  static constexpr int get_style_slot = 7;
  virtual com_ptr<IFormatStyle> get_style() = 0;
  static constexpr int get_units_slot = 8;
  virtual com_ptr<IFormatUnits> get_units() = 0;
  static constexpr int get_precision_slot = 9;
  virtual std::int32_t get_precision() = 0;
  static constexpr int get_flags_slot = 10;
  virtual TFormatFlags get_flags() = 0;
  // A name that no style or unit has changes nothing.
  static constexpr int set_style_name_slot = 11;
  virtual void set_style_name(const WideString& name) = 0;
  static constexpr int set_units_name_slot = 12;
  virtual void set_units_name(const WideString& name) = 0;
  // Every setter notifies the listeners, also when the value does not change.
  static constexpr int set_style_slot = 13;
  virtual void set_style(const com_ptr<IFormatStyle>& style) = 0;
  static constexpr int set_units_slot = 14;
  virtual void set_units(const com_ptr<IFormatUnits>& units) = 0;
  static constexpr int set_precision_slot = 15;
  virtual void set_precision(std::int32_t precision) = 0;
  static constexpr int set_flags_slot = 16;
  virtual void set_flags(TFormatFlags flags) = 0;
  // The style's step at this precision, in metres when there are units.
  static constexpr int get_step_slot = 17;
  virtual double get_step(bool large) = 0;
  static constexpr int format_value_units_slot = 18;
  virtual WideString format_value_units(double value, bool show_units,
                                        TFormatExponent exponent) = 0;
  // The suffix is appended when ffUnits is set.
  static constexpr int format_value_slot = 19;
  virtual WideString format_value(double value, TFormatExponent exponent) = 0;
  // The text's value in metres with these units as the default ones.
  static constexpr int parse_value_or_default_slot = 20;
  virtual double parse_value_or_default(const WideString& text, double default_value) = 0;
  // EConversion when the text is not accepted.
  static constexpr int parse_value_slot = 21;
  virtual double parse_value(const WideString& text) = 0;
};

// The event by which a settings object announces a change; other parties implement it.
struct IFormatSettingsListener : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{ADE329AF-C5C6-466A-B3B6-DDB49D10755A}"};
  virtual void settings_changed(IFormatSettings* settings) = 0;
};

// A list of named objects.
template <class T>
struct INamedObjectList : lib::IList<T> {
  using parent = lib::IList<T>;
  // The first element whose name equals name, ignoring the case of the letters A to Z only.
  virtual bool find_by_name(const WideString& name, com_ptr<T>& item) const = 0;
};

struct IConversionManager : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{A18FA8EE-4ED7-46B1-A87A-6E18B310C9AF}"};
  virtual com_ptr<INamedObjectList<IFormatUnits>> get_units_list() = 0;
  virtual com_ptr<INamedObjectList<IFormatStyle>> get_styles_list() = 0;
  // The settings made by new_settings.
  virtual com_ptr<INamedObjectList<IFormatSettings>> get_settings_list() = 0;
  virtual com_ptr<IFormatSettings> get_system_settings() = 0;
  // A new settings object, appended to the settings list; names need not be unique.
  virtual com_ptr<IFormatSettings> new_settings(const WideString& name,
                                                const WideString& caption) = 0;
  // The text's value in metres, numbers without a unit word in the named units (taken as
  // written when no unit has that name); default_value when the text is not accepted.
  virtual double parse_value_or_default(const WideString& text, const WideString& units_name,
                                        double default_value) = 0;
  // The same; EConversion when the text is not accepted.
  virtual double parse_value(const WideString& text, const WideString& units_name) = 0;
};

}  // namespace conversion
