/*
 * Handles the end of a counted object's life and finds an object's identity. On the last release,
 * on_last_release runs under a temporary reference, and the object is deleted only if the count
 * falls to 0 again; before_destruction then restores the 1 that the destructor checks for.
 */
#include "lib/uInterfacedObjects.h"

#include <cstdio>
#include <exception>

namespace lib {

CInterfacedBase::~CInterfacedBase() {
  if (_references.load() == 1) return;
  std::fputs("fatal: reference-counted object destroyed while still referenced\n", stderr);
  std::terminate();
}

void CInterfacedBase::after_construction() noexcept {
  // Lowered directly rather than through release, so reaching 0 here does not delete the object
  // before make() takes its reference.
  _references.fetch_sub(1);
  _counted = true;
}

void CInterfacedBase::before_destruction() {
  if (_references.load() != (_counted ? 0 : 1)) throw platform::EInvalidPointer();
  // Held at 1 while the destructors run, so references they take and drop cannot free twice.
  if (_counted) _references.fetch_add(1);
}

void CInterfacedBase::destroy() {
  before_destruction();
  delete this;
}

std::int32_t CInterfacedBase::release() {
  std::int32_t n = _references.fetch_sub(1) - 1;
  if (n != 0) return n;
  // Without this hold, a reference taken and dropped inside on_last_release would reach 0 and
  // enter this branch again.
  _references.fetch_add(1);
  try {
    on_last_release();
  } catch (...) {
    _references.fetch_sub(1);
    throw;
  }
  n = _references.fetch_sub(1) - 1;
  if (n == 0) {
    before_destruction();
    delete this;
  }
  return n;
}

com_ptr<IInterface> identity_of(IInterface* ref) {
  if (!ref) return nullptr;
  com_ptr<IInterface> taken;
  if (ref->QueryInterface(IIdentity::iid, taken.put_void()) != platform::S_OK) {
    taken.detach();
    taken = com_ptr<IInterface>(ref);
  }
  com_ptr<IInterface> identity;
  if (taken->QueryInterface(IInterface::iid, identity.put_void()) != platform::S_OK)
    identity.detach();
  return identity;
}

}  // namespace lib
