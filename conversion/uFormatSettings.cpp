/*
 * Loads the conversion units and unloads them again, keeping the module's shared reference to the
 * current settings.
 */
#include "conversion/uFormatSettings.h"

#include "conversion/uConversionUnits.h"
#include "conversion/uConversion_IMPL.h"
#include "conversion/uEvents.h"
#include "platform/never_destroyed.h"

namespace conversion {

namespace {
constinit platform::NeverDestroyed<com_ptr<IFormatSettings>> current_storage;
}
constinit com_ptr<IFormatSettings>& current_format_settings = current_storage.value;

void initialize_units() {
  initialize_units_table();
  current_format_settings = get_conversion_manager()->get_system_settings();
}

void finalize_units() {
  // Dropped first, so that this reference does not keep the settings alive after the manager is
  // finalised.
  current_format_settings = nullptr;
  finalize_conversion_manager();
  finalize_units_table();
  finalize_events();
}

}  // namespace conversion
