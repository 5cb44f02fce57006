/*
 * Holds the one conversion manager, the settings that turn metres into text, and the parser that
 * turns typed measures into metres. Formatting divides a value by the unit factor, lets the style
 * write it and appends the suffix; parsing scans tokens, reduces them to numbers and sums the
 * converted measures in _ACC. Settings and parser both find units by name through the manager's
 * lists, so get_conversion_manager builds the manager on demand, and the units table must be
 * filled before that. A changed setting is announced to its listeners.
 */
#include "conversion/uConversion_IMPL.h"

#include <array>
#include <utility>

#include "conversion/uConversionUnits.h"
#include "conversion/uEvents.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/float_text.h"
#include "platform/never_destroyed.h"
#include "platform/widestring.h"

namespace conversion {

namespace {
#include "conversion/uConversion_IMPL.tables.inc"

constexpr TYaccTables yacc_tables{yacc_states, yacc_rules};

constinit platform::NeverDestroyed<com_ptr<IConversionManager>> manager_storage;
constinit platform::NeverDestroyed<com_ptr<IFormatSettings>> system_settings_storage;
}  // namespace

constinit com_ptr<IConversionManager>& conversion_manager = manager_storage.value;
constinit com_ptr<IFormatSettings>& system_settings = system_settings_storage.value;

bool same_name(std::u16string_view a, std::u16string_view b) {
  return platform::same_ascii_text(a, b);
}

// After finalize_conversion_manager a further call builds a new pair.
com_ptr<IConversionManager> get_conversion_manager() {
  if (!conversion_manager) {
    // Stored before the settings are configured: their setters ask for the manager again.
    conversion_manager = lib::make<CConversionManager>();
    system_settings = lib::make<CFormatSettings>(u"", u"");
    system_settings->set_units_name(u"mm");
    system_settings->set_style_name(u"decimal");
  }
  return conversion_manager;
}

void finalize_conversion_manager() {
  conversion_manager = nullptr;
  system_settings = nullptr;
}

// --- CConversionManager ----------------------------------------------------------------------

CConversionManager::CConversionManager()
    : _units(lib::make<CNamedObjectList<IFormatUnits>>()),
      _styles(lib::make<CNamedObjectList<IFormatStyle>>()),
      _settings(lib::make<CNamedObjectList<IFormatSettings>>()) {
  // The lists must exist by now, since registration fetches them through this pointer. It cannot
  // go through get_conversion_manager: the global is still empty here and the call would build
  // another manager.
  register_units(this);
  register_styles(this);
}

com_ptr<IFormatSettings> CConversionManager::get_system_settings() { return system_settings; }

com_ptr<IFormatSettings> CConversionManager::new_settings(const WideString& name,
                                                          const WideString& caption) {
  com_ptr<IFormatSettings> settings = lib::make<CFormatSettings>(name, caption);
  // Duplicate names are accepted; a search by name then returns the first in the list.
  _settings->add(settings);
  return settings;
}

// Empty for an unknown name, and the parser then returns numbers as written, even where a known
// unit word follows: 5 cm gives 5.
com_ptr<IFormatUnits> CConversionManager::find_units(const WideString& units_name) const {
  com_ptr<IFormatUnits> units;
  _units->find_by_name(units_name, units);
  return units;
}

namespace {

bool parse_text(const com_ptr<IFormatUnits>& units, const WideString& text, double& value) {
  // A new parser for each text, because _ACC is set to 0 only on construction.
  CConversionParser parser(units);
  return parser.parse(platform::from_wide(text), value);
}

}  // namespace

double CConversionManager::parse_value_or_default(const WideString& text,
                                                  const WideString& units_name,
                                                  double default_value) {
  // A rejected text leaves this untouched, so the default comes back.
  double value = default_value;
  parse_text(find_units(units_name), text, value);
  return value;
}

double CConversionManager::parse_value(const WideString& text, const WideString& units_name) {
  double value = 0;
  if (!parse_text(find_units(units_name), text, value)) throw EConversion();
  return value;
}

// --- CFormatSettings -------------------------------------------------------------------------

CFormatSettings::CFormatSettings(const WideString& name, const WideString& caption)
    : _name(name), _caption(caption), _flags{ffUnits, ffTruncate, ffUpround} {}

WideString CFormatSettings::get_style_name() { return _style ? _style->get_name() : WideString(); }

WideString CFormatSettings::get_units_name() { return _units ? _units->get_name() : WideString(); }

void CFormatSettings::set_style_name(const WideString& name) {
  com_ptr<IFormatStyle> style;
  // An unknown name keeps the current style and sends no notice.
  if (get_conversion_manager()->get_styles_list()->find_by_name(name, style)) set_style(style);
}

void CFormatSettings::set_units_name(const WideString& name) {
  com_ptr<IFormatUnits> units;
  if (get_conversion_manager()->get_units_list()->find_by_name(name, units)) set_units(units);
}

// Listeners are told after the assignment, so they read the new style; setting the same one again
// notifies too.
void CFormatSettings::set_style(const com_ptr<IFormatStyle>& style) {
  _style = style;
  notify_changed();
}

void CFormatSettings::set_units(const com_ptr<IFormatUnits>& units) {
  _units = units;
  notify_changed();
}

void CFormatSettings::set_precision(std::int32_t precision) {
  // Kept as given; the built-in styles clamp it on use. A precision of -5 reads back as -5 but
  // formats like 0.
  _precision = precision;
  notify_changed();
}

void CFormatSettings::set_flags(TFormatFlags flags) {
  _flags = flags;
  notify_changed();
}

void CFormatSettings::set_flag(TFormatFlag flag, bool on) { set_flags(_flags.with(flag, on)); }

void CFormatSettings::notify_changed() {
  IFormatSettings* self = this;
  const com_ptr<IEventTargetIterator> targets =
      get_event_targets(IFormatSettingsListener::iid, self);
  if (!targets) return;  // a host service that answers nothing has no one to tell
  // Listeners run inside the setter: one that changes these settings starts another round before
  // this one ends.
  com_ptr<IFormatSettingsListener> listener;
  while (targets->next(listener.put_void())) listener->settings_changed(self);
}

com_ptr<IFormatStyle> CFormatSettings::style_or_decimal() {
  if (_style) return _style;
  // Made for this call only; _style stays empty, so get_style_name still answers with an empty
  // text.
  return lib::make<CDecimal>();
}

double CFormatSettings::get_step(bool large) {
  const double step = style_or_decimal()->get_step(large, _precision);
  // The style steps in display units: 0.1 at precision 1 in mm becomes 0.0001 metres.
  return _units ? _units->to_base(step, 1) : step;
}

WideString CFormatSettings::format_text(double value, bool show_units, TFormatExponent exponent) {
  // Checked here because without units nothing below would need a valid exponent.
  check_exponent(exponent);
  // With inches and the fractional style at precision 2, 0.08255 becomes 3.25, then 3 1/4, and
  // with the suffix 3 1/4 in.
  if (_units) value = _units->from_base(value, exponent);
  WideString text = style_or_decimal()->format_value(value, _flags, _precision);
  if (show_units && _units) text += _units->get_suffix(exponent);
  return text;
}

WideString CFormatSettings::format_value_units(double value, bool show_units,
                                               TFormatExponent exponent) {
  return format_text(value, show_units, exponent);
}

WideString CFormatSettings::format_value(double value, TFormatExponent exponent) {
  return format_text(value, _flags.contains(ffUnits), exponent);
}

double CFormatSettings::parse_value_or_default(const WideString& text, double default_value) {
  double value = default_value;
  parse_text(_units, text, value);
  return value;
}

double CFormatSettings::parse_value(const WideString& text) {
  double value = 0;
  if (!parse_text(_units, text, value)) throw EConversion();
  return value;
}

namespace {

// The numbers must follow the order of the alternatives in TPropertyValue, as set_property
// compares them with value.index().
enum PropertyType : std::size_t { text_property = 0, boolean_property = 1, integer_property = 2 };

// The position of an entry is its case number in get_property and set_property, so a reordered or
// added entry needs both switches changed.
constexpr std::array<TPropertyInfo, 6> settings_properties{{
    {"style", text_property},
    {"units", text_property},
    {"showUnits", boolean_property},
    {"truncate", boolean_property},
    {"upround", boolean_property},
    {"precision", integer_property},
}};

// The published property's index; EPropertyError for a name that is not published.
std::size_t property_index(std::string_view name) {
  for (std::size_t i = 0; i < settings_properties.size(); ++i)
    if (platform::same_ascii_text(settings_properties[i].name, name)) return i;
  throw EPropertyError("Unknown property: " + std::string(name));
}

}  // namespace

std::span<const TPropertyInfo> CFormatSettings::published_properties() const {
  return settings_properties;
}

TPropertyValue CFormatSettings::get_property(std::string_view name) {
  switch (property_index(name)) {
    case 0:
      return get_style_name();
    case 1:
      return get_units_name();
    case 2:
      return _flags.contains(ffUnits);
    case 3:
      return _flags.contains(ffTruncate);
    case 4:
      return _flags.contains(ffUpround);
    default:
      return get_precision();
  }
}

void CFormatSettings::set_property(std::string_view name, const TPropertyValue& value) {
  const std::size_t index = property_index(name);
  // The type must match exactly: the integer 1 for truncate is refused. The check comes before the
  // setters, so a refused value changes nothing and the std::get calls below cannot fail.
  if (value.index() != settings_properties[index].type)
    throw EPropertyError("Invalid property value for " +
                         std::string(settings_properties[index].name));
  switch (index) {
    case 0:
      // A style name missing from the manager's list is ignored, not reported.
      set_style_name(std::get<WideString>(value));
      break;
    case 1:
      set_units_name(std::get<WideString>(value));
      break;
    case 2:
      set_flag(ffUnits, std::get<bool>(value));
      break;
    case 3:
      set_flag(ffTruncate, std::get<bool>(value));
      break;
    case 4:
      set_flag(ffUpround, std::get<bool>(value));
      break;
    default:
      set_precision(std::get<std::int32_t>(value));
      break;
  }
}

// --- CConversionParser -----------------------------------------------------------------------

CConversionParser::CConversionParser(com_ptr<IFormatUnits> units)
    : TLexYacc(nullptr, nullptr, nullptr), _units(std::move(units)) {}

bool CConversionParser::read_char(char& c) {
  if (_textPos >= static_cast<std::int32_t>(_text.size())) return false;
  c = _text[static_cast<std::size_t>(_textPos++)];
  return true;
}

bool CConversionParser::parse(std::string_view text, double& value) {
  // The scanner works on text in the ANSI code page; convert turns a word back before looking it
  // up.
  _text = platform::utf8_to_ansi(text);
  _textPos = 0;
  try {
    if (yyParse() != 0) return false;
  } catch (const ELex&) {
    // A token too long for the engine's buffers: the text is not accepted like any other.
    return false;
  }
  // Reached only on acceptance, which is what lets callers preset a default.
  value = _ACC;
  return true;
}

std::int32_t CConversionParser::yyLex() {
  return run_scanner(lex_states, [this](std::int32_t rule) { lex_action(rule); });
}

std::int32_t CConversionParser::yyParse() {
  // The parser pulls tokens through yyLex, takes their values from _yylval and hands each reduced
  // rule to reduce, which leaves the rule's value in yyval.
  return run_parser(
      yacc_tables, _yylval, [this] { return yyLex(); },
      [this](std::int32_t rule, std::span<const YYSType> rhs, YYSType& yyval) {
        reduce(rule, rhs, yyval);
      });
}

void CConversionParser::lex_action(std::int32_t rule) {
  switch (rule) {
    case 1: {
      std::string number = yyText;
      // 1,5 and 1.5 both become 1.5 whatever the locale; only the first comma is replaced.
      if (const auto comma = number.find(','); comma != std::string::npos) number[comma] = '.';
      if (platform::try_text_to_double(number, '.', _yylval.yyReal))
        set_return(NUMBER);
      else
        set_return(ILLEGAL);
      break;
    }
    case 2:
      _yylval.yyShortString = yyText.substr(0, 255);
      set_return(WORD);
      break;
    case 3:  // a blank is skipped
      break;
    default:  // a single character, a line feed among them
      // The named token codes start at 257, above any byte, so a character can stand for itself.
      set_return_char(yyText[0]);
      break;
  }
}

void CConversionParser::reduce(std::int32_t rule, std::span<const YYSType> rhs, YYSType& yyval) {
  switch (rule) {
    case 2:
      // Each finished measure is added on: 5' 3" gives 5 * 0.3048 + 3 * 0.0254 = 1.6002.
      _ACC += convert(rhs[1].yyReal, rhs[2].yyShortString);
      break;
    case 3:
      _ACC += convert(rhs[1].yyReal, std::string());
      break;
    case 4:
      yyval.yyReal = rhs[1].yyReal;
      break;
    case 5:
      // Two values side by side form a mixed number: 3 1/2 is 3 + 0.5.
      yyval.yyReal = rhs[0].yyReal + rhs[1].yyReal;
      break;
    case 6:
      yyval.yyReal = rhs[0].yyReal + rhs[2].yyReal;
      break;
    case 7:
      yyval.yyReal = rhs[0].yyReal - rhs[2].yyReal;
      break;
    case 8:
      yyval.yyReal = rhs[0].yyReal * rhs[2].yyReal;
      break;
    case 9:
      yyval.yyReal = rhs[0].yyReal / rhs[2].yyReal;
      break;
    case 10:
      yyval.yyReal = -rhs[1].yyReal;
      break;
    case 11:
      yyval.yyReal = rhs[0].yyReal;
      break;
    default:
      break;
  }
}

double CConversionParser::convert(double value, const std::string& word) const {
  if (!_units) return value;
  WideString name = platform::to_wide(platform::ansi_to_utf8(word));
  // Tabs and other control characters count as blanks too.
  const auto blank = [](char16_t c) { return c <= u' '; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  std::size_t first = 0;
  while (first < name.size() && blank(name[first])) ++first;
  name.erase(0, first);

  com_ptr<IFormatUnits> units;
  // find_by_name empties units on failure, so the parser's own unit is put in; with cm, 5 xyz
  // gives 0.05. A number without a word takes the same path.
  if (!get_conversion_manager()->get_units_list()->find_by_name(name, units)) units = _units;
  return units->to_base(value, 1);
}

}  // namespace conversion
