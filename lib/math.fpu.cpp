#include "lib/math.fpu.h"

namespace lib {

namespace {
// The platform's defaults until the module sets its own.
TFpuDefaults module_defaults{0x037F, 0x1F80};
}  // namespace

void initialize_fpu() {
  module_defaults.x87_control_word = 0x133F;
  module_defaults.sse_control |= 0x1F80;
}

TFpuDefaults fpu_defaults() { return module_defaults; }

}  // namespace lib
