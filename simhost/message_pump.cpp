/*
 * Keeps an ordered list of plug-in handlers and runs one message past them, falling back to the
 * window's own procedure. Adding and removing are entered in the call log; delivery is not.
 */
#include "simhost/message_pump.h"

#include <algorithm>

namespace simhost {

void CMessagePump::add_handler(host::IMessageHandler* handler) {
  _calls->enter("IMessagePump", add_handler_slot, "add_handler");
  // A handler added twice is held twice and needs two removals.
  if (handler) _handlers.emplace_back(handler);
}

void CMessagePump::remove_handler(host::IMessageHandler* handler) {
  _calls->enter("IMessagePump", remove_handler_slot, "remove_handler");
  const auto it = std::find_if(_handlers.begin(), _handlers.end(),
                               [&](const auto& h) { return h.get() == handler; });
  if (it != _handlers.end()) _handlers.erase(it);
}

bool CMessagePump::deliver(platform::MSG& msg) {
  bool handled = false;
  // A copy: a handler may add or remove handlers while it runs.
  const auto handlers = _handlers;
  for (const auto& handler : handlers) {
    handler->handle_message(msg, handled);
    // Nothing is sent on this path, so msg.result stays as the handler left it.
    if (handled) return true;
  }
  msg.result = platform::send_message(msg.hwnd, msg.msg, msg.wParam, msg.lParam);
  return false;
}

}  // namespace simhost
