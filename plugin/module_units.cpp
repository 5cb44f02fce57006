#include "plugin/module_units.h"

#include "lib/math.fpu.h"
#include "plugin/import.bxf2.import.h"

namespace plugin {

namespace {
constinit bool initialized = false;
}

void initialize_units() {
  if (initialized) return;
  initialized = true;
  lib::initialize_fpu();
  // TODO(conversion): the conversion manager is made here with the system format settings,
  // which become the current format settings.
}

void finalize_units() {
  if (!initialized) return;
  initialized = false;
  // TODO(host binding): a message handler still held is released here.
  finalize_import();
  // TODO(conversion): the window-sync and event service references, the subclassed windows
  // and the conversion manager with the current format settings are released here.
}

}  // namespace plugin
