/*
 * Plays the host's services for a plug-in: an event service that offers no targets, and format
 * settings that hold names, precision and flags but do no formatting. CHostServices makes the
 * service objects once and hands out references to those same objects, so a setting changed by one
 * caller is seen by the next. The methods enter the shared log before they act, and go on whatever
 * it answers, as they have no status to return.
 */
#include "simhost/services.h"

namespace simhost {

using platform::com_ptr;
using platform::WideString;

void CEventService::get_event_targets(conversion::IEventTargetIterator** result,
                                      const platform::GUID& event_id,
                                      platform::IInterface* source) {
  _calls->enter("INEventService", get_event_targets_slot, "get_event_targets");
  // The request is kept for later inspection, and the null iterator that follows tells the caller
  // there are no targets.
  _requests.push_back({event_id, source});
  *result = nullptr;
}

WideString CHostFormatSettings::get_name() {
  _calls->enter("IFormatSettings", get_name_slot, "get_name");
  return u"host";
}

WideString CHostFormatSettings::get_caption() {
  _calls->enter("IFormatSettings", get_caption_slot, "get_caption");
  return u"Host";
}

WideString CHostFormatSettings::get_style_name() {
  _calls->enter("IFormatSettings", get_style_name_slot, "get_style_name");
  return _style_name;
}

WideString CHostFormatSettings::get_units_name() {
  _calls->enter("IFormatSettings", get_units_name_slot, "get_units_name");
  return _units_name;
}

com_ptr<conversion::IFormatStyle> CHostFormatSettings::get_style() {
  _calls->enter("IFormatSettings", get_style_slot, "get_style");
  // Null even after set_style, which keeps just the style's name; get_style_name is where the
  // change shows.
  return nullptr;
}

com_ptr<conversion::IFormatUnits> CHostFormatSettings::get_units() {
  _calls->enter("IFormatSettings", get_units_slot, "get_units");
  // As with the style, a units object that was set is known afterwards by its name alone.
  return nullptr;
}

std::int32_t CHostFormatSettings::get_precision() {
  _calls->enter("IFormatSettings", get_precision_slot, "get_precision");
  return _precision;
}

conversion::TFormatFlags CHostFormatSettings::get_flags() {
  _calls->enter("IFormatSettings", get_flags_slot, "get_flags");
  return _flags;
}

void CHostFormatSettings::set_style_name(const WideString& name) {
  _calls->enter("IFormatSettings", set_style_name_slot, "set_style_name");
  _style_name = name;
}

void CHostFormatSettings::set_units_name(const WideString& name) {
  _calls->enter("IFormatSettings", set_units_name_slot, "set_units_name");
  _units_name = name;
}

void CHostFormatSettings::set_style(const com_ptr<conversion::IFormatStyle>& style) {
  _calls->enter("IFormatSettings", set_style_slot, "set_style");
  // Writes the same field as set_style_name, so the later of the two calls wins. A null style
  // empties the name.
  _style_name = style ? style->get_name() : WideString();
}

void CHostFormatSettings::set_units(const com_ptr<conversion::IFormatUnits>& units) {
  _calls->enter("IFormatSettings", set_units_slot, "set_units");
  // A null units object clears the name, including one given earlier through set_units_name.
  _units_name = units ? units->get_name() : WideString();
}

void CHostFormatSettings::set_precision(std::int32_t precision) {
  _calls->enter("IFormatSettings", set_precision_slot, "set_precision");
  // Stored without a range check: a precision of -1 comes straight back from get_precision.
  _precision = precision;
}

void CHostFormatSettings::set_flags(conversion::TFormatFlags flags) {
  _calls->enter("IFormatSettings", set_flags_slot, "set_flags");
  _flags = flags;
}

double CHostFormatSettings::get_step(bool) {
  _calls->enter("IFormatSettings", get_step_slot, "get_step");
  // The log entry is made before this throws, so the attempt is on record even though the call
  // fails.
  not_modelled();
}

WideString CHostFormatSettings::format_value_units(double, bool, conversion::TFormatExponent) {
  _calls->enter("IFormatSettings", format_value_units_slot, "format_value_units");
  not_modelled();
}

WideString CHostFormatSettings::format_value(double, conversion::TFormatExponent) {
  _calls->enter("IFormatSettings", format_value_slot, "format_value");
  not_modelled();
}

double CHostFormatSettings::parse_value_or_default(const WideString&, double) {
  _calls->enter("IFormatSettings", parse_value_or_default_slot, "parse_value_or_default");
  not_modelled();
}

double CHostFormatSettings::parse_value(const WideString&) {
  _calls->enter("IFormatSettings", parse_value_slot, "parse_value");
  not_modelled();
}

void CHostFormatSettings::not_modelled() const {
  // Control never comes back from here, which is why the callers that promise a value have no
  // return statement. The plug-in sees an exception, not a failure code.
  throw platform::Exception("The simulated host does not format or read measures");
}

// Members are initialised in the order the class declares them, whatever the order written here.
// The services copy calls and _calls takes it by move, so _calls has to be declared after them, or
// they would be built from a moved-from pointer.
CHostServices::CHostServices(CallLogPtr calls)
    : event_service(platform::make_com<CEventService>(calls)),
      window_sync_service(platform::make_com<CWindowSyncService>()),
      format_settings(platform::make_com<CHostFormatSettings>(calls)),
      _calls(std::move(calls)) {}

// The temporary com_ptr adds a reference and detach passes it to the caller, who must release it;
// the member keeps its own, so the service stays alive between calls.
void CHostServices::get_event_service(host::INEventService** result) {
  _calls->enter("INHostServices", get_event_service_slot, "get_event_service");
  *result = com_ptr<host::INEventService>(event_service).detach();
}

void CHostServices::get_window_sync_service(host::INWindowSyncService** result) {
  _calls->enter("INHostServices", get_window_sync_service_slot, "get_window_sync_service");
  *result = com_ptr<host::INWindowSyncService>(window_sync_service).detach();
}

void CHostServices::get_format_settings(conversion::IFormatSettings** result) {
  _calls->enter("INFormatProvider", get_format_settings_slot, "get_format_settings");
  *result = com_ptr<conversion::IFormatSettings>(format_settings).detach();
}

}  // namespace simhost
