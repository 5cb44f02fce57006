// Library vectors compared within a tolerance, both values shown when they differ.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "lib/math.vector.h"

namespace test_support {

inline ::testing::AssertionResult near3(const lib::float3& actual, const lib::float3& expected,
                                        double tolerance = 1e-12) {
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(actual.items[i] - expected.items[i]) > tolerance)
      return ::testing::AssertionFailure()
             << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") != (" << expected.x
             << ", " << expected.y << ", " << expected.z << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
