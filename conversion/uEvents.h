// Which objects must be told about an event that a source raises: asked of the host's event
// service when one is installed, otherwise answered from the module's own registries.
#pragma once

#include <cstdint>

#include "host/hapi.hooks.h"
#include "lib/uInterfacedObjects.h"
#include "lib/uList.h"
#include "platform/com.h"

namespace conversion {

using platform::com_ptr;
using platform::GUID;
using platform::IInterface;

struct IEventTargetIterator : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{4BAB1E47-A8C5-4529-98D3-537E43282382}"};
  // True with a counted reference to the next target, already the event's interface, in
  // *target; false (and nil) when no target is left.
  virtual bool next(void** target) = 0;
};

// Keeps a live iterator's positions right when a registry entry is inserted or deleted at an
// index.
struct INotification : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{2EE64A01-F1E5-4AB7-9570-CA690F7C7684}"};
  virtual void connection_inserted(std::int32_t index) = 0;
  virtual void connection_deleted(std::int32_t index) = 0;
  virtual void listener_inserted(std::int32_t index) = 0;
  virtual void listener_deleted(std::int32_t index) = 0;
};

// A target attached to one source. Plain addresses, not counted references.
struct TConnectionRec {
  IInterface* crSource;  // the source's identity (identity_of)
  IInterface* crTarget;
};

// A target attached to one event.
struct TListenerRec {
  GUID lrGUID;
  IInterface* lrTarget;
};

// Sorted by crSource, then crTarget, as addresses.
extern lib::_array<TConnectionRec>& event_connections;
// Sorted by lrGUID (data1, data2, data3, then the eight bytes), then lrTarget as address.
extern lib::_array<TListenerRec>& event_listeners;
// The INotification of every live CEventTargetIterator, by address, no duplicates.
extern lib::_array<INotification*>& event_iterators;
// Set and cleared by the host binding.
extern com_ptr<host::INEventService>& host_event_service;

// Walks the registries for one event and one source, reading them afresh at every step:
// connections of the source first, then listeners of the event.
class CEventTargetIterator : public lib::CInterfacedObject<INotification, IEventTargetIterator> {
 public:
  CEventTargetIterator(const GUID& eventID, const com_ptr<IInterface>& source);
  ~CEventTargetIterator() override;

  bool next(void** target) override;
  void connection_inserted(std::int32_t index) override;
  void connection_deleted(std::int32_t index) override;
  void listener_inserted(std::int32_t index) override;
  void listener_deleted(std::int32_t index) override;

  std::int32_t connection_position() const { return _connectionIx; }
  std::int32_t listener_position() const { return _targetIx; }

 private:
  com_ptr<IInterface> _source;
  IInterface* _sourcePtr = nullptr;
  GUID _eventID;
  std::int32_t _connectionIx = 0;
  std::int32_t _targetIx = 0;
};

// The targets of event eventID raised by source.
com_ptr<IEventTargetIterator> get_event_targets(const GUID& eventID, IInterface* source);

// Unit finalisation: drops the host's service and empties the registries.
void finalize_events();

}  // namespace conversion
