// The module's entry: create_object, its only export, and the units' set-up at load and
// clean-up at unload.
#include <utility>

#include "platform/com.h"
#include "plugin/import.bxf2.plugin.h"
#include "plugin/module_units.h"

namespace {

__attribute__((constructor)) void load_module() { plugin::initialize_units(); }
__attribute__((destructor)) void unload_module() { plugin::finalize_units(); }

}  // namespace

// Stores a new plug-in object in *result as an interface assignment: the variable must hold
// nil or a valid interface, which is released.
extern "C" __attribute__((visibility("default"))) void create_object(
    platform::IInterface** result) {
  if (!result) return;
  auto created = platform::make_com<plugin::CPlugin>().query<platform::IInterface>();
  if (platform::IInterface* old = std::exchange(*result, created.detach())) old->Release();
}
