// The format settings in force for the whole module, and the ordered load and unload of the
// conversion units.
#pragma once

#include "conversion/uConversion_INTF.h"

namespace conversion {

// The system settings, or the host's while the plug-in is bound to a host that offers them.
extern com_ptr<IFormatSettings>& current_format_settings;

// Module load: the unit table, then the conversion manager with its system settings, which
// become the current settings. Run once, before the host calls anything.
void initialize_units();

// Module unload, in reverse: the current settings, the manager and the system settings, the
// unit table, then the event registries and the host's event service.
void finalize_units();

}  // namespace conversion
