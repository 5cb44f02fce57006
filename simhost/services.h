// The simulated host's services as the application offers them to plug-ins: an event service,
// a window-sync service and the host's format settings for lengths. They record their use; the
// host's own formatting and reading of measures is not modelled.
#pragma once

#include <vector>

#include "conversion/uConversion_INTF.h"
#include "host/hapi.hooks.h"
#include "simhost/calls.h"

namespace simhost {

// An event target request: the event and the source that raised it.
struct TEventRequest {
  platform::GUID event_id;
  platform::IInterface* source;  // not counted
};

// Answers every request with no targets.
class CEventService : public platform::TInterfacedObject<host::INEventService> {
 public:
  explicit CEventService(CallLogPtr calls) : _calls(std::move(calls)) {}

  void get_event_targets(conversion::IEventTargetIterator** result, const platform::GUID& event_id,
                         platform::IInterface* source) override;

  const std::vector<TEventRequest>& requests() const { return _requests; }

 private:
  CallLogPtr _calls;
  std::vector<TEventRequest> _requests;
};

// Has no operations: holding it is its only use (ref_count shows who does).
class CWindowSyncService : public platform::TInterfacedObject<host::INWindowSyncService> {};

// The host's settings: names, precision and flags are kept as set; asking for a style or units
// object answers nil, and the step, formatting and reading raise.
class CHostFormatSettings : public platform::TInterfacedObject<conversion::IFormatSettings> {
 public:
  explicit CHostFormatSettings(CallLogPtr calls) : _calls(std::move(calls)) {}

  platform::WideString get_name() override;
  platform::WideString get_caption() override;
  platform::WideString get_style_name() override;
  platform::WideString get_units_name() override;
  platform::com_ptr<conversion::IFormatStyle> get_style() override;
  platform::com_ptr<conversion::IFormatUnits> get_units() override;
  std::int32_t get_precision() override;
  conversion::TFormatFlags get_flags() override;
  void set_style_name(const platform::WideString& name) override;
  void set_units_name(const platform::WideString& name) override;
  void set_style(const platform::com_ptr<conversion::IFormatStyle>& style) override;
  void set_units(const platform::com_ptr<conversion::IFormatUnits>& units) override;
  void set_precision(std::int32_t precision) override;
  void set_flags(conversion::TFormatFlags flags) override;
  double get_step(bool large) override;
  platform::WideString format_value_units(double value, bool show_units,
                                          conversion::TFormatExponent exponent) override;
  platform::WideString format_value(double value, conversion::TFormatExponent exponent) override;
  double parse_value_or_default(const platform::WideString& text, double default_value) override;
  double parse_value(const platform::WideString& text) override;

 private:
  [[noreturn]] void not_modelled() const;

  CallLogPtr _calls;
  platform::WideString _style_name = u"decimal";
  platform::WideString _units_name = u"in";
  std::int32_t _precision = 3;
  conversion::TFormatFlags _flags{conversion::ffUnits};
};

// INHostServices and INFormatProvider, which the application answers while it offers them.
// A member set to nil is answered as nil.
class CHostServices
    : public platform::TInterfacedObject<host::INHostServices, host::INFormatProvider> {
 public:
  explicit CHostServices(CallLogPtr calls);

  void get_event_service(host::INEventService** result) override;
  void get_window_sync_service(host::INWindowSyncService** result) override;
  void get_format_settings(conversion::IFormatSettings** result) override;

  platform::com_ptr<CEventService> event_service;
  platform::com_ptr<CWindowSyncService> window_sync_service;
  platform::com_ptr<CHostFormatSettings> format_settings;

 private:
  CallLogPtr _calls;
};

}  // namespace simhost
