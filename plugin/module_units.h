// The module's one ordered initialisation and finalisation of its units, run once each when
// the module is loaded and unloaded. They may run before the dynamic initialisation of other
// files' globals: what they touch must be constant-initialised or a function's local static.
#pragma once

namespace plugin {

// The units' initialisations in dependency order; a second call does nothing.
void initialize_units();

// Their finalisations in the reverse order; only after initialize_units, and only once.
void finalize_units();

}  // namespace plugin
