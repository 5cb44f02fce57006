/*
 * Checks the 4x4 matrix operations by what they do to points and directions, and in a few places
 * by the stored elements. The helpers build a matrix by applying one operation to a fresh
 * identity, and transform then carries a vector through it. The tests fix the conventions that
 * callers depend on: storage order, the order in which operations combine, the direction of
 * rotation and the exact order of summation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "lib/math.vector.h"

namespace {

using lib::float4;
using lib::float4x4;

constexpr double pi = std::numbers::pi;

// The fourth component decides whether the last column counts: 1 lets a translation act on the
// vector, 0 cancels it.
float4 point(double x, double y, double z) { return lib::make_float4(x, y, z, 1); }
float4 direction(double x, double y, double z) { return lib::make_float4(x, y, z, 0); }

void expect_near(const float4& a, const float4& b) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.items[i], b.items[i], 1e-12) << "component " << i;
}

// With the default tolerance of 0 the elements must be equal in value; only comparisons between
// two different ways of computing pass a tolerance.
void expect_same_matrix(const float4x4& a, const float4x4& b, double tolerance = 0) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.items[i], b.items[i], tolerance) << "element " << i;
}

float4x4 translation(double x, double y, double z) {
  float4x4 m;
  lib::translate(m, x, y, z);
  return m;
}

float4x4 rotation_z(double angle) {
  float4x4 m;
  lib::rotate_z(m, angle);
  return m;
}

TEST(Matrix, ComesIntoExistenceAsTheIdentity) {
  float4x4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m(r, c), r == c ? 1.0 : 0.0);
  float4 p = lib::transform(m, point(1.5, -2, 3));
  EXPECT_EQ(p.x, 1.5);
  EXPECT_EQ(p.w, 1.0);
  // Spoils the identity first, so that the reset is seen to do something.
  lib::scale(m, 2, 3, 4);
  lib::set_identity(m);
  expect_same_matrix(m, float4x4());
  lib::scale(m, 2, 3, 4);
  lib::initialize(m);
  expect_same_matrix(m, float4x4());
}

// Element (r, c) lies at items[4 * r + c], so (0, 3) is items[3] and (2, 3) is items[11].
TEST(Matrix, StoredRowByRowWithTheTranslationInTheLastColumn) {
  float4x4 m = translation(1, 2, 3);
  EXPECT_EQ(m.items[3], 1.0);
  EXPECT_EQ(m(1, 3), 2.0);
  EXPECT_EQ(m.items[11], 3.0);
}

TEST(Matrix, TranslateMovesPointsNotDirections) {
  float4x4 m = translation(1, 2, 3);
  expect_near(lib::transform(m, point(0, 0, 0)), point(1, 2, 3));
  expect_near(lib::transform(m, direction(1, 0, 0)), direction(1, 0, 0));
}

// Each call acts after what the matrix already does. Translating the origin to (1, 0, 0) and then
// turning by 90 degrees gives (0, 1, 0). Multiply follows the same rule, its left operand acting
// first: multiply(b, a) turns the origin, which stays put, and then moves it to (1, 0, 0).
TEST(Matrix, EditingOperationsActInTheOrderTheyAreCalled) {
  struct Case {
    const char* what;
    float4x4 m;
    float4 origin_to;
  };
  float4x4 translate_then_rotate = translation(1, 0, 0);
  lib::rotate_z(translate_then_rotate, pi / 2);
  float4x4 translate_then_scale = translation(1, 1, 1);
  lib::scale(translate_then_scale, 2, 2, 2);
  const float4x4 a = translation(1, 0, 0);
  const float4x4 b = rotation_z(pi / 2);
  const Case cases[] = {
      {"translate, rotate_z", translate_then_rotate, point(0, 1, 0)},
      {"translate, scale", translate_then_scale, point(2, 2, 2)},
      {"multiply(a, b)", lib::multiply(a, b), point(0, 1, 0)},
      {"multiply(b, a)", lib::multiply(b, a), point(1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_near(lib::transform(c.m, point(0, 0, 0)), c.origin_to);
  }
}

TEST(Matrix, MultiplyIntoItsOwnOperandIsSafe) {
  float4x4 m = translation(1, 2, 3);
  lib::rotate_z(m, 0.3);
  const float4x4 t = rotation_z(0.7);
  // Computed into a separate matrix before m is overwritten, as the reference for the assignment
  // onto the operand below.
  float4x4 expected = lib::multiply(m, t);
  m = lib::multiply(m, t);
  expect_same_matrix(m, expected);
}

TEST(Matrix, RotateZTurnsXTowardsY) {
  float4x4 m = rotation_z(pi / 6);
  expect_near(lib::transform(m, direction(1, 0, 0)),
              direction(std::cos(pi / 6), std::sin(pi / 6), 0));
  // Fixes the place of the negative sine in row 0; in (1, 0) instead, the rotation would run the
  // other way.
  EXPECT_EQ(m(0, 1), -std::sin(pi / 6));
}

TEST(Matrix, RotateAxisNormalisesTheAxisAndFollowsTheRightHand) {
  for (double angle : {0.25, -1.0, pi / 2, 3.0}) {
    float4x4 about_axis = translation(1, 2, 3);
    // The axis has length 2, so the result matches rotate_z only if it is normalised. Starting
    // from a translation also shows that both combine with the existing matrix in the same way.
    lib::rotate_axis(about_axis, lib::make_float3(0, 0, 2), angle);
    float4x4 about_z = translation(1, 2, 3);
    lib::rotate_z(about_z, angle);
    expect_same_matrix(about_axis, about_z, 1e-15);
  }
  float4x4 m;
  lib::rotate_axis(m, lib::make_float3(1, 0, 0), pi / 2);
  expect_near(lib::transform(m, direction(0, 1, 0)), direction(0, 0, 1));
}

// The length 1e-170 is not zero, but its square, 1e-340, underflows to 0 in a double. The exact
// comparison afterwards requires that the axis is checked before the matrix is touched.
TEST(Matrix, RotateAxisWithoutALengthRaisesAndLeavesTheMatrix) {
  for (lib::float3 axis : {lib::make_float3(0), lib::make_float3(1e-170, 0, 0),
                           lib::make_float3(std::nan(""), 1, 0)}) {
    float4x4 m = translation(1, 2, 3);
    EXPECT_THROW(lib::rotate_axis(m, axis, 1.0), lib::EZeroDivide);
    expect_same_matrix(m, translation(1, 2, 3));
  }
}

TEST(Matrix, ScaleAndTranslateNeverChangeTheLastRow) {
  float4x4 m = rotation_z(0.4);
  lib::scale(m, 3, -2, 5);
  lib::translate(m, 7, 8, 9);
  lib::scale(m, 0.5, 0.5, 0.5);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m(3, c), c == 3 ? 1.0 : 0.0);
}

// Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the result is 1. Adding the
// large terms first would give 2, which would show that the summation had been regrouped.
TEST(Matrix, TransformSumsInTheGivenOrder) {
  float4x4 m;
  m(0, 0) = 1e16;
  m(0, 1) = 1;
  m(0, 2) = -1e16;
  m(0, 3) = 1;
  // ((1e16 + 1) - 1e16) + 1: the 1 lost to rounding stays lost.
  EXPECT_EQ(lib::transform(m, point(1, 1, 1)).x, 1.0);
}

}  // namespace
