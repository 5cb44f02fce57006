/*
 * Counts nested hooks and acts only on the first hook and the last unhook. The first hook copies
 * the host window's handle, icon and font into the library, starts the message handler and fills
 * the conversion units' globals. The last unhook restores the format settings, clears the services
 * and stops the handler. When the library already owns the host's main window, both leave
 * everything alone.
 */
#include "host/hapi.tools.hook_application.h"

#include <cstdint>
#include <exception>

#include "conversion/uConversion_IMPL.h"
#include "conversion/uEvents.h"
#include "conversion/uFormatSettings.h"
#include "conversion/uNCSync.h"
#include "platform/forms.h"
#include "platform/never_destroyed.h"
#include "platform/widestring.h"

namespace host {

using platform::check;
using platform::com_ptr;

namespace {

// All of it runs on the host's user-interface thread.
constinit std::int32_t binding_count = 0;
// The answer is kept because binding destroys the evidence: once the library has taken over the
// host's handle, the comparison would be true for any host.
constinit bool host_answer_known = false;
constinit bool host_answer = false;
constinit std::int32_t handler_count = 0;
constinit platform::NeverDestroyed<com_ptr<IMessageHandler>> handler_storage;
constinit com_ptr<IMessageHandler>& message_handler = handler_storage.value;

// The host hands handles over as 32-bit integers; they widen with their sign.
template <class Handle>
Handle widen(std::int32_t value) {
  // Through intptr_t the sign fills the upper half: -2 becomes 0xFFFFFFFFFFFFFFFE in 64 bits. A
  // zero-extended handle would not compare equal to it.
  return static_cast<Handle>(static_cast<std::intptr_t>(value));
}

com_ptr<IMainWindow> main_window_of(IApplication& application) {
  com_ptr<IMainWindow> main_window;
  check(application.get_main_window(main_window.put()));
  if (!main_window) throw platform::Exception("The host has no main window");
  return main_window;
}

}  // namespace

void hook_application(IApplication* application) {
  if (!application) return;
  // Counted before the first host call, so a hook that raises still needs its unhook.
  if (binding_count++ > 0) return;
  const com_ptr<IMainWindow> main_window = main_window_of(*application);
  // Must come before set_handle below, while the two handles can still differ. The cached answer
  // later lets the unhook get past the same test.
  if (is_host_application(main_window.get())) return;

  platform::TApplication& library = platform::application();
  std::int32_t handle = 0;
  check(main_window->get_handle(&handle));
  library.set_handle(widen<platform::HWND>(handle));
  std::int32_t icon = 0;
  check(main_window->get_icon(&icon));
  library.set_icon_handle(widen<platform::HICON>(icon));
  platform::WideString font_name;
  check(main_window->get_font_name(&font_name));
  library.set_default_font_name(platform::from_wide(font_name));

  // The pump, the services and the format provider are each optional; a host that lacks one is
  // bound without it.
  if (const auto pump = main_window.query<IMessagePump>()) CMessageHandler::start(pump.get());
  if (const auto services = platform::query_interface<INHostServices>(application)) {
    com_ptr<INEventService> events;
    services->get_event_service(events.put());
    conversion::host_event_service = events;
    com_ptr<INWindowSyncService> window_sync;
    services->get_window_sync_service(window_sync.put());
    conversion::host_window_sync_service = window_sync;
  }
  if (const auto provider = platform::query_interface<INFormatProvider>(application)) {
    com_ptr<conversion::IFormatSettings> settings;
    provider->get_format_settings(settings.put());
    // A host that offers no settings leaves the system settings in force rather than none.
    if (settings) conversion::current_format_settings = settings;
  }
}

void unhook_application(IApplication* application) {
  if (!application || binding_count == 0) return;
  // After two hooks, the first unhook leaves 1 and returns; the second reaches 0 and unbinds.
  if (--binding_count > 0) return;
  const com_ptr<IMainWindow> main_window = main_window_of(*application);
  if (is_host_application(main_window.get())) return;

  if (platform::query_interface<INFormatProvider>(application))
    conversion::current_format_settings =
        conversion::get_conversion_manager()->get_system_settings();
  if (platform::query_interface<INHostServices>(application)) {
    conversion::host_window_sync_service = nullptr;
    conversion::host_event_service = nullptr;
  }
  if (const auto pump = main_window.query<IMessagePump>()) CMessageHandler::stop(pump.get());
}

bool is_host_application(IMainWindow* main_window) {
  if (host_answer_known) return host_answer;
  std::int32_t handle = 0;
  check(main_window->get_handle(&handle));
  host_answer = widen<platform::HWND>(handle) == platform::application().handle();
  host_answer_known = true;
  return host_answer;
}

void CMessageHandler::start(IMessagePump* pump) {
  // The handler is created and added only at a count of 0; later starts just count.
  if (handler_count == 0) {
    message_handler = platform::make_com<CMessageHandler>();
    pump->add_handler(message_handler.get());
  }
  ++handler_count;
}

void CMessageHandler::stop(IMessagePump* pump) {
  // After a binding that failed before its start there is nothing to stop.
  if (handler_count == 0) return;
  if (--handler_count > 0) return;
  // The local reference keeps the handler alive until remove_handler has returned, while the
  // shared one is already given up.
  const com_ptr<IMessageHandler> handler = std::move(message_handler);
  pump->remove_handler(handler.get());
}

void CMessageHandler::handle_message(platform::MSG& message, bool& handled) {
  platform::TApplication& library = platform::application();
  // Nothing may leave for the host's message loop, which runs another module's code.
  try {
    // A copy, so that a hook that replaces itself is not destroyed while it runs.
    if (const platform::TApplication::MessageHook hook = library.on_message())
      hook(message, handled);
    // The order matters: pre-processing and hints see the message even when the hook has handled
    // it, whereas the MDI, key and dialog tests are then skipped.
    if (library.is_pre_process_message(message) || library.is_hint_msg(message) || handled ||
        library.is_mdi_msg(message) || library.is_key_msg(message) || library.is_dlg_msg(message)) {
      handled = true;
      return;
    }
    // Reached only by a message that nothing above has claimed.
    library.check_synchronize();
  } catch (...) {
    library.handle_exception(std::current_exception());
  }
}

void finalize_hook_application() {
  message_handler = nullptr;
  handler_count = 0;
  binding_count = 0;
  host_answer_known = false;
  host_answer = false;
}

}  // namespace host
