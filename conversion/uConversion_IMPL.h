// The conversion manager with its named lists, the format settings and the measure parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/uConfig_INTF.h"
#include "conversion/uConversion_INTF.h"
#include "conversion/uLexYacc.h"
#include "lib/uInterfacedObjects.h"
#include "lib/uList.h"

namespace conversion {

// True when a and b are equal ignoring the case of the letters A to Z only.
bool same_name(std::u16string_view a, std::u16string_view b);

template <class T>
class CNamedObjectList : public lib::CList<T, INamedObjectList<T>> {
 public:
  bool find_by_name(const WideString& name, com_ptr<T>& item) const override {
    item = nullptr;
    const com_ptr<lib::IIterator<T>> it = this->getEnumerator();
    while (it->moveNext()) {
      com_ptr<T> element = it->get_current();
      if (element && same_name(name, element->get_name())) {
        item = std::move(element);
        return true;
      }
    }
    return false;
  }
};

class CConversionManager : public lib::CInterfacedObject<IConversionManager> {
 public:
  // Fills the lists with the built-in units and styles.
  CConversionManager();

  com_ptr<INamedObjectList<IFormatUnits>> get_units_list() override { return _units; }
  com_ptr<INamedObjectList<IFormatStyle>> get_styles_list() override { return _styles; }
  com_ptr<INamedObjectList<IFormatSettings>> get_settings_list() override { return _settings; }
  com_ptr<IFormatSettings> get_system_settings() override;
  com_ptr<IFormatSettings> new_settings(const WideString& name, const WideString& caption) override;
  double parse_value_or_default(const WideString& text, const WideString& units_name,
                                double default_value) override;
  double parse_value(const WideString& text, const WideString& units_name) override;

 private:
  com_ptr<IFormatUnits> find_units(const WideString& units_name) const;

  com_ptr<INamedObjectList<IFormatUnits>> _units;
  com_ptr<INamedObjectList<IFormatStyle>> _styles;
  com_ptr<INamedObjectList<IFormatSettings>> _settings;
};

// A settings object without a style formats and steps as the decimal style does.
class CFormatSettings : public lib::CInterfacedObject<IFormatSettings, IConfigurationSettings>,
                        public TPublishedObject {
 public:
  // No style, no units, all three flags, precision 0.
  CFormatSettings(const WideString& name, const WideString& caption);

  WideString get_name() override { return _name; }
  WideString get_caption() override { return _caption; }
  WideString get_style_name() override;
  WideString get_units_name() override;
  com_ptr<IFormatStyle> get_style() override { return _style; }
  com_ptr<IFormatUnits> get_units() override { return _units; }
  std::int32_t get_precision() override { return _precision; }
  TFormatFlags get_flags() override { return _flags; }
  void set_style_name(const WideString& name) override;
  void set_units_name(const WideString& name) override;
  void set_style(const com_ptr<IFormatStyle>& style) override;
  void set_units(const com_ptr<IFormatUnits>& units) override;
  void set_precision(std::int32_t precision) override;
  void set_flags(TFormatFlags flags) override;
  double get_step(bool large) override;
  WideString format_value_units(double value, bool show_units, TFormatExponent exponent) override;
  WideString format_value(double value, TFormatExponent exponent) override;
  double parse_value_or_default(const WideString& text, double default_value) override;
  double parse_value(const WideString& text) override;

  TPublishedObject* get_object() override { return this; }

  // style, units, showUnits, truncate, upround, precision.
  std::span<const TPropertyInfo> published_properties() const override;
  TPropertyValue get_property(std::string_view name) override;
  void set_property(std::string_view name, const TPropertyValue& value) override;

 private:
  com_ptr<IFormatStyle> style_or_decimal();
  WideString format_text(double value, bool show_units, TFormatExponent exponent);
  void set_flag(TFormatFlag flag, bool on);
  void notify_changed();

  WideString _name;
  WideString _caption;
  com_ptr<IFormatStyle> _style;
  com_ptr<IFormatUnits> _units;
  TFormatFlags _flags;
  std::int32_t _precision = 0;
};

// Token codes of the measure language.
inline constexpr std::int32_t NUMBER = 257;
inline constexpr std::int32_t WORD = 258;
inline constexpr std::int32_t ILLEGAL = 259;

// Reads a measure typed by a user (12, 1,5 cm, 3 1/2 in, (2+3)*4 mm) into metres. Several
// measures in one text add up: 5' 3" is five feet and three inches.
class CConversionParser : public TLexYacc {
 public:
  // Numbers without a unit word, or with a word that names no unit, are in units; with no
  // units every number is taken as written.
  explicit CConversionParser(com_ptr<IFormatUnits> units);

  // True with the text's value when the whole text is accepted; value unchanged otherwise.
  bool parse(std::string_view text, double& value);

  bool read_char(char& c) override;

  std::int32_t yyLex();
  std::int32_t yyParse();

 private:
  struct YYSType {
    double yyReal = 0;
    std::string yyShortString;
  };

  void lex_action(std::int32_t rule);
  void reduce(std::int32_t rule, std::span<const YYSType> rhs, YYSType& yyval);
  double convert(double value, const std::string& word) const;

  com_ptr<IFormatUnits> _units;
  std::int32_t _textPos = 0;
  std::string _text;
  double _ACC = 0;
  YYSType _yylval;
};

// The module's one conversion manager, made with the system settings on the first call.
com_ptr<IConversionManager> get_conversion_manager();

// Empty until the first get_conversion_manager.
extern com_ptr<IConversionManager>& conversion_manager;
// Units "mm", style "decimal"; not in the manager's settings list.
extern com_ptr<IFormatSettings>& system_settings;

// Unit finalisation: releases the manager and the system settings.
void finalize_conversion_manager();

}  // namespace conversion
