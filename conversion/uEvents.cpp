/*
 * Finds the targets of an event through the host's event service or, without one, by walking two
 * sorted registries. An iterator enters itself in event_iterators, binary-searches for its first
 * connection and first listener, and next moves those two positions forward. Code that changes a
 * registry has to report the index to the iterators listed there, or a walk in progress could skip
 * or repeat targets.
 */
#include "conversion/uEvents.h"

#include <functional>
#include <tuple>

#include "platform/never_destroyed.h"

namespace conversion {

namespace {
constinit platform::NeverDestroyed<lib::_array<TConnectionRec>> connections_storage;
constinit platform::NeverDestroyed<lib::_array<TListenerRec>> listeners_storage;
constinit platform::NeverDestroyed<lib::_array<INotification*>> iterators_storage;
constinit platform::NeverDestroyed<com_ptr<host::INEventService>> event_service_storage;
}  // namespace

// Constant initialisation binds these references before any dynamic initialiser runs, so other
// units may use them during their own start-up.
constinit lib::_array<TConnectionRec>& event_connections = connections_storage.value;
constinit lib::_array<TListenerRec>& event_listeners = listeners_storage.value;
constinit lib::_array<INotification*>& event_iterators = iterators_storage.value;
constinit com_ptr<host::INEventService>& host_event_service = event_service_storage.value;

namespace {

// Addresses compare as numbers; std::less gives them a total order.
bool address_less(const void* a, const void* b) { return std::less<const void*>()(a, b); }

bool guid_less(const GUID& a, const GUID& b) {
  return std::tie(a.data1, a.data2, a.data3, a.data4[0], a.data4[1], a.data4[2], a.data4[3],
                  a.data4[4], a.data4[5], a.data4[6], a.data4[7]) <
         std::tie(b.data1, b.data2, b.data3, b.data4[0], b.data4[1], b.data4[2], b.data4[3],
                  b.data4[4], b.data4[5], b.data4[6], b.data4[7]);
}

bool operator<(const TConnectionRec& a, const TConnectionRec& b) {
  if (a.crSource != b.crSource) return address_less(a.crSource, b.crSource);
  return address_less(a.crTarget, b.crTarget);
}
bool operator<(const TListenerRec& a, const TListenerRec& b) {
  if (!(a.lrGUID == b.lrGUID)) return guid_less(a.lrGUID, b.lrGUID);
  return address_less(a.lrTarget, b.lrTarget);
}

struct SearchResult {
  std::int32_t index;
  bool found;
};

// The registries' binary search: the lower bound when no entry equals key, else the position
// of the equal entry it meets.
template <class T, class Less>
SearchResult search(const lib::_array<T>& items, const T& key, Less less) {
  // With sources 10, 20, 20, 30 and the key {20, nil}, mid is 1, then 0, and low ends at 1, the
  // first entry of source 20.
  std::int32_t low = 0;
  std::int32_t high = static_cast<std::int32_t>(items.size()) - 1;
  while (low <= high) {
    const std::int32_t mid = low + (high - low) / 2;
    const T& entry = items[static_cast<std::size_t>(mid)];
    if (less(entry, key)) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (!less(key, entry)) return {mid, true};
    }
  }
  return {low, false};
}

template <class T>
SearchResult search(const lib::_array<T>& items, const T& key) {
  // The lambda resolves operator< here, where the overloads of this unnamed namespace are visible;
  // std::less would not find them by argument-dependent lookup.
  return search(items, key, [](const T& a, const T& b) { return a < b; });
}

SearchResult search_iterator(INotification* item) {
  return search(event_iterators, item, address_less);
}

// Takes a counted reference to target and asks it for the event's interface.
bool answer(IInterface* candidate, const GUID& eventID, void** target) {
  // The registries hold plain addresses, so this reference keeps the candidate alive while
  // QueryInterface runs. A nil candidate counts as no answer.
  const com_ptr<IInterface> object(candidate);
  return object && object->QueryInterface(eventID, target) == platform::S_OK;
}

}  // namespace

CEventTargetIterator::CEventTargetIterator(const GUID& eventID, const com_ptr<IInterface>& source)
    : _eventID(eventID) {
  INotification* self = this;
  const SearchResult at = search_iterator(self);
  if (!at.found) lib::array_insert(event_iterators, at.index, self);

  _source = source;
  _sourcePtr = lib::identity_of(source).get();  // the object stays alive through _source
  // A nil target sorts ahead of real addresses, so the lower bound is the source's first entry or
  // the place where it would stand; next tells the two apart by comparing crSource.
  _connectionIx = search(event_connections, TConnectionRec{_sourcePtr, nullptr}).index;
  _targetIx = search(event_listeners, TListenerRec{_eventID, nullptr}).index;
}

CEventTargetIterator::~CEventTargetIterator() {
  // event_iterators does not own its entries, so an iterator has to leave the list before its
  // address becomes invalid.
  const SearchResult at = search_iterator(this);
  if (at.found) event_iterators.erase(event_iterators.begin() + at.index);
}

bool CEventTargetIterator::next(void** target) {
  *target = nullptr;
  while (_connectionIx < static_cast<std::int32_t>(event_connections.size()) &&
         event_connections[static_cast<std::size_t>(_connectionIx)].crSource == _sourcePtr) {
    IInterface* candidate = event_connections[static_cast<std::size_t>(_connectionIx)].crTarget;
    // The position passes the entry before QueryInterface runs. If that call deletes entry 2 while
    // the position is already 3, connection_deleted lowers it to 2, where the following entry now
    // stands.
    ++_connectionIx;
    if (answer(candidate, _eventID, target)) return true;
  }
  while (_targetIx < static_cast<std::int32_t>(event_listeners.size()) &&
         event_listeners[static_cast<std::size_t>(_targetIx)].lrGUID == _eventID) {
    IInterface* candidate = event_listeners[static_cast<std::size_t>(_targetIx)].lrTarget;
    ++_targetIx;
    if (answer(candidate, _eventID, target)) return true;
  }
  return false;
}

void CEventTargetIterator::connection_inserted(std::int32_t index) {
  // An insertion exactly at the position also shifts it: from 3 to 4 for index 3, so the entry
  // that was next stays next and the new one is not visited.
  if (index <= _connectionIx) ++_connectionIx;
}

void CEventTargetIterator::connection_deleted(std::int32_t index) {
  // The comparison is strict because deleting the entry at the position lets its successor slide
  // into that same index.
  if (index < _connectionIx) --_connectionIx;
}

void CEventTargetIterator::listener_inserted(std::int32_t index) {
  if (index <= _targetIx) ++_targetIx;
}

void CEventTargetIterator::listener_deleted(std::int32_t index) {
  if (index < _targetIx) --_targetIx;
}

com_ptr<IEventTargetIterator> get_event_targets(const GUID& eventID, IInterface* source) {
  if (host_event_service) {
    com_ptr<IEventTargetIterator> result;
    host_event_service->get_event_targets(result.put(), eventID, source);
    return result;
  }
  return lib::make<CEventTargetIterator>(eventID, com_ptr<IInterface>(source));
}

void finalize_events() {
  host_event_service = nullptr;
  // Swapping hands the old buffer to a temporary that frees it at the end of the statement; the
  // targets themselves are not released.
  lib::_array<TConnectionRec>().swap(event_connections);
  lib::_array<TListenerRec>().swap(event_listeners);
  lib::_array<INotification*>().swap(event_iterators);
}

}  // namespace conversion
