/*
 * Each function queries the object afresh for INUpdateLock and forwards one call, so no state is
 * kept.
 */
#include "host/hapi.structure.h"

namespace host {

void begin_update(IInterface* object) {
  if (auto lock = platform::query_interface<INUpdateLock>(object)) lock->begin_update();
}

void end_update(IInterface* object) {
  if (auto lock = platform::query_interface<INUpdateLock>(object)) lock->end_update();
}

}  // namespace host
