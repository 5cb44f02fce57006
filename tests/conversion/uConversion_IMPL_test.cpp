#include "conversion/uConversion_IMPL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "conversion/uConversionUnits.h"
#include "conversion/uEvents.h"
#include "conversion/uFormatSettings.h"
#include "lib/math.fpu.h"
#include "module_fixture.h"
#include "platform/widestring.h"

namespace {

using conversion::EConversion;
using conversion::ffTruncate;
using conversion::ffUnits;
using conversion::ffUpround;
using conversion::get_conversion_manager;
using conversion::IFormatSettings;
using conversion::IFormatSettingsListener;
using conversion::IFormatStyle;
using conversion::IFormatUnits;
using conversion::TFormatFlags;
using platform::com_ptr;
using platform::from_wide;
using platform::GUID;
using platform::IInterface;
using platform::WideString;

// Collects the names in list order, so that one comparison covers the content, the order and the
// count.
template <class T>
std::vector<std::string> names(const com_ptr<conversion::INamedObjectList<T>>& list) {
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < list->get_count(); ++i)
    out.push_back(from_wide(list->get_item(i)->get_name()));
  return out;
}

using Manager = ConversionModule;

TEST_F(Manager, ModuleLoadMakesTheSystemSettingsCurrent) {
  // This reference keeps the old settings object alive past finalize_units below. Its address
  // therefore cannot be reused, and the later check that the new settings are a different object
  // means something.
  const com_ptr<IFormatSettings> system = get_conversion_manager()->get_system_settings();
  ASSERT_TRUE(system);
  EXPECT_EQ(conversion::current_format_settings, system);
  EXPECT_EQ(conversion::system_settings, system);
  EXPECT_EQ(system->get_name(), u"");
  EXPECT_EQ(system->get_caption(), u"");
  EXPECT_EQ(system->get_units_name(), u"mm");
  EXPECT_EQ(system->get_style_name(), u"decimal");
  EXPECT_EQ(system->get_flags(), (TFormatFlags{ffUnits, ffTruncate, ffUpround}));
  EXPECT_EQ(system->get_precision(), 0);
  // The system settings are not a member of the list, which holds only what new_settings makes.
  EXPECT_EQ(get_conversion_manager()->get_settings_list()->get_count(), 0);
  // One manager for the module.
  EXPECT_EQ(get_conversion_manager(), conversion::conversion_manager);

  // Unloading in the middle of the test must clear the globals and the table; the reload
  // afterwards shows they can be filled again and leaves TearDown a loaded module to unload.
  conversion::finalize_units();
  EXPECT_FALSE(conversion::current_format_settings);
  EXPECT_FALSE(conversion::conversion_manager);
  EXPECT_FALSE(conversion::system_settings);
  EXPECT_TRUE(conversion::units_table.empty());
  // A later load starts afresh.
  conversion::initialize_units();
  EXPECT_NE(conversion::current_format_settings, system);
  EXPECT_EQ(conversion::current_format_settings->get_units_name(), u"mm");
}

// The order is fixed because other code picks items by position: get_item(3) is "m" in the lookup
// test below.
TEST_F(Manager, ListsInRegistrationOrder) {
  EXPECT_EQ(names(get_conversion_manager()->get_units_list()),
            (std::vector<std::string>{"mm", "cm", "dm", "m", "in", "ft", "\"", "'"}));
  EXPECT_EQ(names(get_conversion_manager()->get_styles_list()),
            (std::vector<std::string>{"decimal", "fractional"}));
}

TEST_F(Manager, FindByNameIgnoresOnlyAsciiCase) {
  const auto units = get_conversion_manager()->get_units_list();
  struct Case {
    const char16_t* name;
    const char16_t* found;  // nullptr: none
  };
  // Names are compared whole: neither the leading space nor the combining dot is ignored. The
  // roman numeral looks like an "m" but is another character.
  const Case cases[] = {
      {u"MM", u"mm"},    {u"Ft", u"ft"},         {u"\"", u"\""},        {u"", nullptr},
      {u" mm", nullptr}, {u"mm\u0307", nullptr}, {u"\u217Fm", nullptr},  // small roman numeral M
  };
  for (const Case& c : cases) {
    // The variable starts out holding "m", so a failed lookup must clear it and not just leave it
    // untouched.
    com_ptr<IFormatUnits> item = units->get_item(3);
    EXPECT_EQ(units->find_by_name(c.name, item), c.found != nullptr) << from_wide(c.name);
    if (c.found)
      EXPECT_EQ(item->get_name(), c.found);
    else
      EXPECT_FALSE(item);
  }
  EXPECT_TRUE(conversion::same_name(u"ABCXYZ", u"abcxyz"));
  // These two letters also differ by 32, as ASCII capitals and small letters do, yet they lie
  // outside ASCII and so stay distinct.
  EXPECT_FALSE(conversion::same_name(u"\u00C4", u"\u00E4"));
  EXPECT_FALSE(conversion::same_name(u"[", u"{"));  // 0x5B and 0x7B differ by 32 too
}

TEST_F(Manager, ParseOperations) {
  const auto manager = get_conversion_manager();
  // The second argument names the default units and is looked up without regard to ASCII case. A
  // name that is not found is no error: the number is then taken as written, 12 and not 0.012.
  EXPECT_EQ(manager->parse_value_or_default(u"12", u"mm", 5.0), 12 * 0.001);
  EXPECT_EQ(manager->parse_value_or_default(u"12", u"CM", 5.0), 12 * 0.01);
  EXPECT_EQ(manager->parse_value_or_default(u"12", u"xyz", 5.0), 12);
  EXPECT_EQ(manager->parse_value_or_default(u"12", u" mm", 5.0), 12);  // not trimmed
  EXPECT_EQ(manager->parse_value_or_default(u"abc", u"mm", 5.0), 5.0);
  // Empty text is accepted and reads as 0, so the fallback 5.0 is not used.
  EXPECT_EQ(manager->parse_value_or_default(u"", u"mm", 5.0), 0);
  EXPECT_EQ(manager->parse_value_or_default(u"3\u00BD", u"in", 5.0), 5.0);
  // The unit in the text wins over the default, and the comma is read as a decimal mark.
  EXPECT_EQ(manager->parse_value(u"1,5 cm", u"mm"), 1.5 * 0.01);
  // Three kinds of failure: a word that is no number, an unfinished sum, and a single token of
  // 3000 digits, too long for the scanner.
  for (const WideString& text : {WideString(u"abc"), WideString(u"5 +"), WideString(3000, u'7')}) {
    try {
      manager->parse_value(text, u"mm");
      ADD_FAILURE() << from_wide(text);
    } catch (const EConversion& e) {
      EXPECT_EQ(e.message(), "");
    }
    // The token that overflows the engine's match stack is rejected like any other text.
    EXPECT_EQ(manager->parse_value_or_default(text, u"mm", -1.0), -1.0);
  }
}

// Neither name nor caption has to be unique. A second call with the same pair makes another object
// and appends it, so a name does not identify settings. New settings have neither units nor a
// style until they are set.
TEST_F(Manager, NewSettingsAreDistinctMembers) {
  const auto manager = get_conversion_manager();
  const com_ptr<IFormatSettings> a = manager->new_settings(u"a", u"A");
  const com_ptr<IFormatSettings> b = manager->new_settings(u"a", u"A");
  EXPECT_NE(a, b);
  EXPECT_EQ(a->get_caption(), u"A");
  const auto list = manager->get_settings_list();
  ASSERT_EQ(list->get_count(), 2);
  EXPECT_EQ(list->get_item(0), a);
  EXPECT_EQ(list->get_item(1), b);
  EXPECT_EQ(a->get_style_name(), u"");
  EXPECT_EQ(a->get_units_name(), u"");
  EXPECT_FALSE(a->get_style());
  EXPECT_FALSE(a->get_units());
}

using Settings = ConversionModuleWithMark;
INSTANTIATE_TEST_SUITE_P(Marks, Settings, ::testing::Values('.', ','), mark_name);

TEST_P(Settings, FormatsInItsUnitsAndStyle) {
  const com_ptr<IFormatSettings> s = get_conversion_manager()->get_system_settings();
  s->set_precision(2);
  // The value is in metres: 0.0125 / 0.001 is 12.5. Two decimals would give "12.50", and
  // ffTruncate, on from the start, drops the zero.
  EXPECT_EQ(from_wide(s->format_value(0.0125, 1)), marked("12.5 mm"));
  // The bool decides about the suffix in place of ffUnits, which is set here; further down true
  // adds the suffix although the flag is off.
  EXPECT_EQ(from_wide(s->format_value_units(0.0125, false, 1)), marked("12.5"));
  // The exponent applies to the factor, 0.0125 / 0.000001, and also selects the superscript, which
  // is two bytes in the UTF-8 text compared here.
  EXPECT_EQ(from_wide(s->format_value(0.0125, 2)), "12500 mm\xC2\xB2");
  EXPECT_EQ(from_wide(s->format_value(2.5e-9, 3)), marked("2.5 mm\xC2\xB3"));
  s->set_flags(TFormatFlags{ffTruncate});
  EXPECT_EQ(from_wide(s->format_value(0.0125, 1)), marked("12.5"));
  EXPECT_EQ(from_wide(s->format_value_units(0.0125, true, 1)), marked("12.5 mm"));
  s->set_flags(TFormatFlags{});
  EXPECT_EQ(from_wide(s->format_value(0.012, 1)), marked("12.00"));

  s->set_units_name(u"in");
  s->set_style_name(u"fractional");
  // From here on the precision counts powers of two: 3.25 inches are 3 and 4/16, shown reduced as
  // 1/4.
  s->set_precision(4);
  s->set_flags(TFormatFlags{ffUnits, ffTruncate, ffUpround});
  EXPECT_EQ(from_wide(s->format_value(3.25 * 0.0254, 1)), "3 1/4 in");
  s->set_units_name(u"\"");
  EXPECT_EQ(from_wide(s->format_value(3.25 * 0.0254, 1)), "3 1/4\"");

  // Without units the value is shown as it is, with no suffix.
  s->set_units(nullptr);
  EXPECT_EQ(from_wide(s->format_value(0.75, 1)), "3/4");
}

TEST_P(Settings, Steps) {
  const com_ptr<IFormatSettings> s = get_conversion_manager()->get_system_settings();
  s->set_precision(2);
  // The step comes from the style and is scaled by the unit's factor: 0.01 mm is 0.00001 in
  // metres. The product is compared exactly, the literal only within tolerance.
  EXPECT_EQ(s->get_step(false), 0.01 * 0.001);
  EXPECT_DOUBLE_EQ(s->get_step(false), 0.00001);
  // The brackets matter: the enlarged step is computed first and then scaled, which can differ in
  // the last bit from another order.
  EXPECT_EQ(s->get_step(true), (0.01 * 10) * 0.001);
  s->set_units(nullptr);
  EXPECT_EQ(s->get_step(false), 0.01);
}

// The decimal style is a fallback used while formatting, not stored: the style name is still empty
// at the end. At the initial precision 0 the value 0.0125 rounds to "0". Once units are set the
// suffix appears without touching the flags, so new settings start with ffUnits on.
TEST_P(Settings, WithoutAStyleTheyFormatAsDecimal) {
  const com_ptr<IFormatSettings> s = get_conversion_manager()->new_settings(u"n", u"N");
  EXPECT_EQ(from_wide(s->format_value(0.0125, 1)), "0");  // no units: the value as it is
  EXPECT_EQ(s->get_step(false), 1.0);
  s->set_units_name(u"mm");
  s->set_precision(1);
  EXPECT_EQ(from_wide(s->format_value(0.0125, 1)), marked("12.5 mm"));
  EXPECT_EQ(s->get_step(true), 1.0 * 0.001);
  EXPECT_EQ(s->get_style_name(), u"");
}

// The units of the settings serve only as the default for numbers without one. "12 mm" is read in
// millimetres although the settings say cm, and reading it does not change their units.
TEST_F(Manager, SettingsParseWithTheirOwnUnits) {
  const com_ptr<IFormatSettings> s = get_conversion_manager()->new_settings(u"p", u"P");
  EXPECT_EQ(s->parse_value(u"12 cm"), 12);  // no units yet: as written
  s->set_units_name(u"cm");
  EXPECT_EQ(s->parse_value(u"12"), 12 * 0.01);
  EXPECT_EQ(s->parse_value(u"12 mm"), 12 * 0.001);
  EXPECT_EQ(s->parse_value_or_default(u"mm", 7.0), 7.0);
  EXPECT_THROW(s->parse_value(u"(1"), EConversion);
  EXPECT_EQ(s->get_units_name(), u"cm");
}

// Formatting does not swallow or translate errors. The first comes from the units, as 1e300
// divided by about 1e-9 overflows, the next two from an exponent outside 1 to 3, and the last from
// the fractional style, since without units the NaN reaches it directly.
TEST_F(Manager, ErrorsOfUnitsAndStylesPassThrough) {
  const com_ptr<IFormatSettings> s = get_conversion_manager()->get_system_settings();
  EXPECT_THROW(s->format_value(1e300, 3), lib::EZeroDivide);
  EXPECT_THROW(s->format_value(1, 0), conversion::EFormatExponent);
  EXPECT_THROW(s->format_value_units(1, true, 4), conversion::EFormatExponent);
  s->set_style_name(u"fractional");
  s->set_units(nullptr);
  EXPECT_THROW(s->format_value(std::nan(""), 1), lib::EZeroDivide);
}

// The host's event service as a test sees it: every listener it holds is a target of every
// event.
class CListener : public lib::CInterfacedObject<IFormatSettingsListener> {
 public:
  void settings_changed(IFormatSettings* settings) override {
    // Recorded before raising, so a call that fails still counts as received.
    calls.push_back(settings);
    if (raise) throw platform::Exception("listener failed");
  }
  // Plain pointers, held without a reference: they serve to count calls and compare addresses.
  std::vector<IFormatSettings*> calls;
  bool raise = false;
};

// Hands out the targets in order, once. It has its own copy of the list, so later changes to the
// service's list do not affect a running iteration.
class CTargets : public lib::CInterfacedObject<conversion::IEventTargetIterator> {
 public:
  explicit CTargets(std::vector<com_ptr<IInterface>> targets) : _targets(std::move(targets)) {}
  bool next(void** target) override {
    *target = nullptr;
    // A target that does not offer the listener interface is skipped, not reported as the end.
    // QueryInterface returns 0 on success and, by the COM rules, the pointer it stores carries a
    // reference that the caller must release.
    while (_next < _targets.size())
      if (_targets[_next++]->QueryInterface(IFormatSettingsListener::iid, target) == 0) return true;
    return false;
  }

 private:
  std::vector<com_ptr<IInterface>> _targets;
  std::size_t _next = 0;
};

class CEventService : public lib::CInterfacedObject<host::INEventService> {
 public:
  // Logs the request first, even when it then answers with null. Otherwise the new iterator is
  // detached from its smart pointer, which passes its reference to the caller.
  void get_event_targets(conversion::IEventTargetIterator** result, const GUID& event_id,
                         IInterface* source) override {
    events.push_back(event_id);
    sources.push_back(source);
    if (answer_nothing) {
      *result = nullptr;
      return;
    }
    *result = lib::make<CTargets>(targets).detach();
  }
  std::vector<com_ptr<IInterface>> targets;
  std::vector<GUID> events;
  std::vector<IInterface*> sources;
  bool answer_nothing = false;
};

// Puts the fake service in place of the host's and creates the settings under test. Between the
// two listeners sits an object that is no listener, an empty iterator, so a notification has to
// get past it to reach the second one.
class Notifications : public ConversionModule {
 protected:
  void SetUp() override {
    // The module has to be loaded first, since the manager used at the end of this method comes
    // from it.
    ConversionModule::SetUp();
    service = lib::make<CEventService>();
    first = lib::make<CListener>();
    second = lib::make<CListener>();
    service->targets = {
        com_ptr<IInterface>(first),
        com_ptr<IInterface>(lib::make<CTargets>(std::vector<com_ptr<IInterface>>{})),
        com_ptr<IInterface>(second)};
    conversion::host_event_service = service;
    settings = get_conversion_manager()->new_settings(u"s", u"S");
  }

  com_ptr<CEventService> service;
  com_ptr<CListener> first;
  com_ptr<CListener> second;
  com_ptr<IFormatSettings> settings;
};

TEST_F(Notifications, EverySetterTellsEveryListenerOnce) {
  using Change = std::function<void(IFormatSettings&)>;
  // One entry for each setter, plus a repeated precision: setters do not compare old and new
  // values. Null units and a null style are changes like the others.
  const Change changes[] = {
      [](IFormatSettings& s) { s.set_units_name(u"cm"); },
      [](IFormatSettings& s) { s.set_style_name(u"FRACTIONAL"); },
      [](IFormatSettings& s) { s.set_precision(3); },
      [](IFormatSettings& s) { s.set_precision(3); },  // the same value notifies again
      [](IFormatSettings& s) { s.set_flags(TFormatFlags{}); },
      [](IFormatSettings& s) { s.set_units(nullptr); },
      [](IFormatSettings& s) { s.set_style(nullptr); },
  };
  std::size_t expected = 0;
  for (const Change& change : changes) {
    change(*settings);
    ++expected;
    // Checked after every change and not just at the end, so a missing call cannot be hidden by a
    // double one later.
    ASSERT_EQ(first->calls.size(), expected);
    ASSERT_EQ(second->calls.size(), expected);
    EXPECT_EQ(first->calls.back(), settings.get());
  }
  EXPECT_EQ(service->events.size(), expected);
  EXPECT_EQ(service->events.back(), IFormatSettingsListener::iid);
  // An object with several interfaces can have several IInterface pointers, so the source is
  // compared with the one that stands for its identity.
  EXPECT_EQ(service->sources.back(), lib::identity_of(settings).get());
}

TEST_F(Notifications, UnknownNamesChangeNothingAndTellNoOne) {
  settings->set_units_name(u"cm");
  settings->set_style_name(u"decimal");
  // Forgets the calls caused by the two valid names above; what remains to be counted comes from
  // the unknown names and the empty one.
  first->calls.clear();
  settings->set_units_name(u"yd");
  settings->set_style_name(u"roman");
  settings->set_units_name(u"");
  EXPECT_EQ(settings->get_units_name(), u"cm");
  EXPECT_EQ(settings->get_style_name(), u"decimal");
  EXPECT_TRUE(first->calls.empty());
}

// The value is stored before anyone is told. An exception from the first listener therefore leaves
// the precision at 5, ends the round before the second listener and reaches the caller of the
// setter.
TEST_F(Notifications, AListenerErrorReachesTheCallerAfterTheChange) {
  first->raise = true;
  EXPECT_THROW(settings->set_precision(5), platform::Exception);
  EXPECT_EQ(settings->get_precision(), 5);
  EXPECT_TRUE(second->calls.empty());
}

// A null iterator counts as "no targets": the setter still stores its value and returns normally.
TEST_F(Notifications, AServiceThatAnswersNothingTellsNoOne) {
  service->answer_nothing = true;
  settings->set_precision(1);
  EXPECT_EQ(settings->get_precision(), 1);
  EXPECT_TRUE(first->calls.empty());
}

TEST_F(Manager, PublishedProperties) {
  const com_ptr<IFormatSettings> s = get_conversion_manager()->new_settings(u"p", u"P");
  const auto config = s.query<conversion::IConfigurationSettings>();
  ASSERT_TRUE(config);
  conversion::TPublishedObject* object = config->get_object();
  // The cast goes down to the class and up to its other base because the two base pointers of one
  // object may have different addresses.
  ASSERT_EQ(object, static_cast<conversion::TPublishedObject*>(
                        static_cast<conversion::CFormatSettings*>(s.get())));

  // Both the spelling and the order of the published names are fixed here.
  std::vector<std::string> published;
  for (const auto& p : object->published_properties()) published.emplace_back(p.name);
  EXPECT_EQ(published, (std::vector<std::string>{"style", "units", "showUnits", "truncate",
                                                 "upround", "precision"}));

  object->set_property("units", WideString(u"in"));
  // Property names are found without regard to ASCII case, while the list above keeps its own
  // spelling.
  object->set_property("STYLE", WideString(u"fractional"));
  object->set_property("precision", std::int32_t{3});
  // The three bool properties each stand for one flag. New settings have all three on, so clearing
  // this one leaves ffUnits and ffUpround.
  object->set_property("truncate", false);
  EXPECT_EQ(s->get_units_name(), u"in");
  EXPECT_EQ(s->get_style_name(), u"fractional");
  EXPECT_EQ(s->get_precision(), 3);
  EXPECT_EQ(s->get_flags(), (TFormatFlags{ffUnits, ffUpround}));
  EXPECT_EQ(object->get_property("units"), conversion::TPropertyValue(WideString(u"in")));
  EXPECT_EQ(object->get_property("showUnits"), conversion::TPropertyValue(true));
  EXPECT_EQ(object->get_property("truncate"), conversion::TPropertyValue(false));
  EXPECT_EQ(object->get_property("precision"), conversion::TPropertyValue(std::int32_t{3}));
  object->set_property("showUnits", false);
  object->set_property("upround", false);
  EXPECT_EQ(s->get_flags(), TFormatFlags{});
  object->set_property("units", WideString(u"furlong"));  // as set_units_name: nothing
  EXPECT_EQ(s->get_units_name(), u"in");

  EXPECT_THROW(object->get_property("colour"), conversion::EPropertyError);
  // The type has to match as well: a bool is not converted to a number, nor a number to a name.
  EXPECT_THROW(object->set_property("precision", true), conversion::EPropertyError);
  EXPECT_THROW(object->set_property("units", std::int32_t{1}), conversion::EPropertyError);
}

}  // namespace
