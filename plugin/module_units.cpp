/*
 * Runs the units' set-up and clean-up behind one flag, so a repeated call of either does nothing.
 */
#include "plugin/module_units.h"

#include "conversion/uFormatSettings.h"
#include "conversion/uNCSync.h"
#include "conversion/uSubclassWnd.h"
#include "host/hapi.tools.hook_application.h"
#include "lib/math.fpu.h"
#include "plugin/import.bxf2.import.h"

namespace plugin {

namespace {
// Constant-initialised, so no later dynamic initialiser can reset it after the load-time call has
// set it.
constinit bool initialized = false;
}

void initialize_units() {
  if (initialized) return;
  initialized = true;
  lib::initialize_fpu();
  conversion::initialize_units();
}

void finalize_units() {
  if (!initialized) return;
  initialized = false;
  host::finalize_hook_application();
  finalize_import();
  conversion::finalize_nc_sync();
  conversion::finalize_subclass_wnd();
  conversion::finalize_units();
}

}  // namespace plugin
