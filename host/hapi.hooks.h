// The host's message loop, its services and its format settings, as the plug-in binds to
// them; plain calls.
#pragma once

#include "host/T7_TLB.h"
#include "platform/os_windows.h"

namespace conversion {
struct IEventTargetIterator;
struct IFormatSettings;
}  // namespace conversion

namespace host {

// Sees every message of the host's message loop before the host handles it.
struct IMessageHandler : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{9AF8699B-B6AA-440A-AA99-472F06727A1D}"};
  // Sets handled when the plug-in took the message
  static constexpr int handle_message_slot = 3;
  virtual void handle_message(platform::MSG& message, bool& handled) = 0;
};

// The host's message loop, answered by its main window.
struct IMessagePump : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{EABBBB5A-DCB5-4AD8-901D-01DD83733E9E}"};
  static constexpr int add_handler_slot = 3;
  virtual void add_handler(IMessageHandler* handler) = 0;
  static constexpr int remove_handler_slot = 4;
  virtual void remove_handler(IMessageHandler* handler) = 0;
};

// The host's event service.
struct INEventService : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{AE931053-5FFF-4BEB-9521-FE18D45CA414}"};
  virtual void placeholder_3() {}
  virtual void placeholder_4() {}
  virtual void placeholder_5() {}
  virtual void placeholder_6() {}
  virtual void placeholder_7() {}
  virtual void placeholder_8() {}
  // Out an iterator over the objects to be told of the event raised by source
  static constexpr int get_event_targets_slot = 9;
  virtual void get_event_targets(conversion::IEventTargetIterator** result, const GUID& event_id,
                                 IInterface* source) = 0;
};

// The host's window-sync service; the plug-in only holds it while bound.
struct INWindowSyncService : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{5A33144B-9E7D-4B57-8C91-A9DE99BE38FB}"};
};

// The host's services, asked of the application.
struct INHostServices : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{518DB834-9E4C-4240-A5D8-1A251FF62DDF}"};
  static constexpr int get_event_service_slot = 3;
  virtual void get_event_service(INEventService** result) = 0;
  static constexpr int get_window_sync_service_slot = 4;
  virtual void get_window_sync_service(INWindowSyncService** result) = 0;
};

// The host's format settings, asked of the application.
struct INFormatProvider : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{72E5C194-E983-4FCE-8A0B-357F718F8D5B}"};
  virtual void placeholder_3() {}
  virtual void placeholder_4() {}
  // The host's format settings for lengths
  static constexpr int get_format_settings_slot = 5;
  virtual void get_format_settings(conversion::IFormatSettings** result) = 0;
};

}  // namespace host
