// The run-time library's tolerant tests of 64-bit floats with their default tolerance.
#pragma once

#include <cmath>

namespace platform {

inline constexpr double default_tolerance = 1e-12;

// |value| <= 1e-12.
inline bool is_zero(double value) { return std::fabs(value) <= default_tolerance; }

// |a - b| <= max(min(|a|, |b|) * 1e-12, 1e-12); a NaN is equal to nothing.
inline bool same_value(double a, double b) {
  const double tolerance =
      std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * default_tolerance, default_tolerance);
  return a > b ? a - b <= tolerance : b - a <= tolerance;
}

}  // namespace platform
