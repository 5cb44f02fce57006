// The message loop of the simulated host's main window: plug-ins add handlers that see every
// message before the host dispatches it.
#pragma once

#include <vector>

#include "host/hapi.hooks.h"
#include "simhost/calls.h"

namespace simhost {

class CMessagePump : public platform::TInterfacedObject<host::IMessagePump> {
 public:
  explicit CMessagePump(CallLogPtr calls) : _calls(std::move(calls)) {}

  // A nil handler is recorded and ignored.
  void add_handler(host::IMessageHandler* handler) override;
  // Removes the first registration of the handler.
  void remove_handler(host::IMessageHandler* handler) override;

  // Offers the message to the handlers in the order they were added until one takes it; a
  // message none takes is dispatched to its window's procedure (its result in msg.result).
  // True when a handler took it.
  bool deliver(platform::MSG& msg);

  const std::vector<platform::com_ptr<host::IMessageHandler>>& handlers() const {
    return _handlers;
  }
  // Drops every handler without telling it, as a host does with a module it unloads.
  void clear() { _handlers.clear(); }

 private:
  CallLogPtr _calls;
  std::vector<platform::com_ptr<host::IMessageHandler>> _handlers;
};

}  // namespace simhost
