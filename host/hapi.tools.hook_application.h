// Binds the widget library's application object to the host for as long as the plug-in runs:
// the host's main window, icon and font, its message loop, and its event service, window-sync
// service and format settings for the conversion units.
#pragma once

#include "host/T7_TLB.h"
#include "host/hapi.hooks.h"
#include "platform/com.h"

namespace host {

// Only the first of nested hooks binds; a nil application binds nothing and counts nothing.
// Failing host calls raise, after the nesting has been counted.
void hook_application(IApplication* application);

// Only the unhook that ends the nesting unbinds; one without a hook does nothing.
void unhook_application(IApplication* application);

// True when the host's main window is the library's own application window. Asked once in
// the module's life; later calls give the first answer.
bool is_host_application(IMainWindow* main_window);

// Runs the library's message pre-processing inside the host's message loop.
class CMessageHandler : public platform::TInterfacedObject<IMessageHandler> {
 public:
  // The first start adds the module's one handler to the pump; starts nest.
  static void start(IMessagePump* pump);
  // The stop that ends the nesting removes the handler and releases it. A stop with nothing
  // started does nothing.
  static void stop(IMessagePump* pump);

  void handle_message(platform::MSG& message, bool& handled) override;
};

// Unit finalisation: releases a message handler still held and returns the unit to its state
// at load (nothing bound, the host-application answer unknown).
void finalize_hook_application();

}  // namespace host
