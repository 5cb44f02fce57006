// The module's floating-point policy: every exception masked; code that divides tests its
// result with is_not_finite and raises EZeroDivide instead of relying on a trap.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/sysutils.h"

namespace lib {

// A division whose reciprocal or quotient is not finite; raised with an empty message.
class EZeroDivide : public platform::Exception {
 public:
  EZeroDivide() = default;
};

// True for a NaN or an infinity; false for every finite value, zeros and subnormals included.
constexpr bool is_not_finite(double value) {
  return (std::bit_cast<std::uint64_t>(value) & 0x7FF0000000000000u) == 0x7FF0000000000000u;
}

// The module's default floating-point state, which the run-time platform loads into a thread
// that the module starts and when it hands an exception to the module's code.
struct TFpuDefaults {
  std::uint16_t x87_control_word;
  std::uint32_t sse_control;  // MXCSR
};

// Sets the module's defaults, once, as the module loads: the x87 control word 0x133F (all six
// exceptions masked, 64-bit mantissa, round to nearest, infinity control set) and the six SSE
// exception masks (0x1F80) ORed into the SSE default. The calling thread's registers are left
// as the host has them.
void initialize_fpu();

TFpuDefaults fpu_defaults();

}  // namespace lib
