/*
 * Checks that building a texture matrix from angle, offset, scale and mirroring and taking it
 * apart again are inverse operations. Round trips alone would not notice a convention changed on
 * both sides, so some tests also read the matrix elements or transform a point. The rest cover
 * zero scales, empty rows and NaN. Composing may write to the record it is given, so tests that
 * need the original values afterwards pass a copy.
 */
#include "host/hapi.math.texture_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/math.fpu.h"

namespace {

using host::compose_texture_matrix;
using host::decompose_texture_matrix;
using host::TTextureParams;
using lib::float4x4;
using lib::make_float2;

constexpr double pi = 3.141592653589793;
constexpr double tolerance = 1e-9;

TTextureParams params(double angle, double ox, double oy, double sx, double sy, bool mirrored) {
  TTextureParams p;
  p.angle = angle;
  p.offset = make_float2(ox, oy);
  p.scale = make_float2(sx, sy);
  p.mirrored = mirrored;
  return p;
}

// Angles are compared as plain numbers, without wrapping at a full turn: -pi/2 does not pass for 3
// * pi / 2. The tolerance is absolute, so it is the same for a scale of 1e-3 and one of 1e3.
void expect_params_near(const TTextureParams& actual, const TTextureParams& expected) {
  EXPECT_NEAR(actual.angle, expected.angle, tolerance);
  EXPECT_NEAR(actual.offset.x, expected.offset.x, tolerance);
  EXPECT_NEAR(actual.offset.y, expected.offset.y, tolerance);
  EXPECT_NEAR(actual.scale.x, expected.scale.x, tolerance);
  EXPECT_NEAR(actual.scale.y, expected.scale.y, tolerance);
  EXPECT_EQ(actual.mirrored, expected.mirrored);
}

// Exact comparison, meant for matrices that involve no rounding. A -0.0 still passes for 0.0.
void expect_matrix_eq(const float4x4& actual, const float4x4& expected) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(actual.items[i], expected.items[i]) << "element " << i;
}

TEST(TextureMatrix, IdentityBothWays) {
  TTextureParams defaults;
  expect_matrix_eq(compose_texture_matrix(defaults), float4x4());
  const TTextureParams p = decompose_texture_matrix(float4x4());
  EXPECT_EQ(p.angle, 0.0);
  EXPECT_EQ(p.offset.x, 0.0);
  EXPECT_EQ(p.offset.y, 0.0);
  EXPECT_EQ(p.scale.x, 1.0);
  EXPECT_EQ(p.scale.y, 1.0);
  EXPECT_FALSE(p.mirrored);
}

TEST(TextureMatrix, RoundTripsKeepOffsetScaleMirroringAndAngle) {
  // All angles lie from 0 up to just under 2 * pi (about 6.283), because the comparison does not
  // wrap.
  const double angles[] = {0, 0.3, pi / 2, 2.0, pi, 3 * pi / 2, 6.2};
  const TTextureParams rest[] = {
      params(0, 0, 0, 1, 1, false),         params(0, 10, 0, 1, 1, false),
      params(0, -3.5, 7.25, 2, 4, false),   params(0, 0.1, -0.2, 0.5, 3, true),
      params(0, 100, 200, 1e-3, 1e3, true), params(0, 0, 0, 1, 1, true),
  };
  for (const double angle : angles) {
    for (TTextureParams p : rest) {
      p.angle = angle;
      SCOPED_TRACE(testing::Message()
                   << "angle " << angle << " offset " << p.offset.x << "," << p.offset.y
                   << " scale " << p.scale.x << "," << p.scale.y << " mirrored " << p.mirrored);
      // Composing works on a copy, so p stays the untouched expectation even if the record is
      // altered.
      TTextureParams given = p;
      expect_params_near(decompose_texture_matrix(compose_texture_matrix(given)), p);
    }
  }
}

// The origin is first moved to (10, 0), and the quarter turn then carries it to (0, 10). With the
// rotation first it would end at (10, 0).
TEST(TextureMatrix, OffsetActsBeforeTheRotation) {
  TTextureParams p = params(pi / 2, 10, 0, 1, 1, false);
  const float4x4 m = compose_texture_matrix(p);
  const lib::float4 origin = lib::transform(m, lib::make_float4(0, 0, 0, 1));
  EXPECT_NEAR(origin.x, 0, tolerance);
  EXPECT_NEAR(origin.y, 10, tolerance);
  expect_params_near(decompose_texture_matrix(m), p);
}

TEST(TextureMatrix, RowsHoldTheReciprocalScale) {
  // Both scales are powers of two and the angle is 0, so 1 / 2 and 1 / 4 are exact and can be
  // compared without a tolerance.
  TTextureParams p = params(0, 0, 0, 2, 4, false);
  const float4x4 m = compose_texture_matrix(p);
  EXPECT_EQ(m(0, 0), 0.5);
  EXPECT_EQ(m(1, 1), 0.25);
  const TTextureParams back = decompose_texture_matrix(m);
  EXPECT_EQ(back.scale.x, 2.0);
  EXPECT_EQ(back.scale.y, 4.0);
}

// A scale of 0 has no reciprocal, so 1 takes its place, and the caller sees the replacement in its
// own record. The other axis keeps its 2.
TEST(TextureMatrix, ZeroScaleBecomesOneInTheCallersRecord) {
  TTextureParams p = params(0, 0, 0, 0, 2, false);
  const float4x4 m = compose_texture_matrix(p);
  EXPECT_EQ(p.scale.x, 1.0);
  EXPECT_EQ(p.scale.y, 2.0);
  EXPECT_EQ(m(0, 0), 1.0);
  EXPECT_EQ(m(1, 1), 0.5);
}

// An angle reported in the range -pi to pi would come back as -pi/2 here; the expected form is the
// positive 3 * pi / 2, about 4.712.
TEST(TextureMatrix, ThreeQuarterTurnStaysPositive) {
  TTextureParams p = params(3 * pi / 2, 0, 0, 1, 1, false);
  EXPECT_NEAR(decompose_texture_matrix(compose_texture_matrix(p)).angle, 3 * pi / 2, tolerance);
  TTextureParams mirrored = params(0, 0, 0, 1, 1, true);
  EXPECT_TRUE(decompose_texture_matrix(compose_texture_matrix(mirrored)).mirrored);
}

// With its first two columns zero, the row has no length to invert, and the scale falls back to 1.
// The 5 in column 3 is offset and must not count as length, which would give a scale of 1 / 5.
TEST(TextureMatrix, DegenerateRowsGiveUnitScale) {
  float4x4 first_row_zero;
  first_row_zero(0, 0) = 0;
  first_row_zero(0, 3) = 5;
  TTextureParams p = decompose_texture_matrix(first_row_zero);
  EXPECT_EQ(p.scale.x, 1.0);
  EXPECT_EQ(p.scale.y, 1.0);
}

TEST(TextureMatrix, QuarterTurnOfASolidKeepsItsTexture) {
  // The builder's step for a rotating material: decompose, set a quarter turn, compose.
  const double quarter = static_cast<float>(pi / 2);
  // Rounding to float moves the angle by about 4.4e-8, more than the tolerance of 1e-9. The
  // expectation below therefore uses this rounded value and not pi / 2.
  ASSERT_EQ(quarter, 1.5707963705062866);
  for (const TTextureParams& original :
       {params(0.4, 12, -7, 2.5, 0.8, false), params(5.0, -1, 3, 1, 6, true)}) {
    TTextureParams given = original;
    TTextureParams p = decompose_texture_matrix(compose_texture_matrix(given));
    p.angle = quarter;
    const TTextureParams turned = decompose_texture_matrix(compose_texture_matrix(p));
    TTextureParams expected = original;
    expected.angle = quarter;
    expect_params_near(turned, expected);
  }
}

// A NaN scale is not replaced by 1 as a zero is, and a NaN in the rotation part raises as well. A
// NaN in the offset column raises nothing and comes out in the offset; isnan is needed there
// because NaN equals nothing, itself included.
TEST(TextureMatrix, NotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TTextureParams p = params(0, 0, 0, nan, 1, false);
  EXPECT_THROW(compose_texture_matrix(p), lib::EZeroDivide);

  float4x4 m;
  m(0, 1) = nan;
  EXPECT_THROW(decompose_texture_matrix(m), lib::EZeroDivide);

  float4x4 offset_nan;
  offset_nan(0, 3) = nan;
  EXPECT_TRUE(std::isnan(decompose_texture_matrix(offset_nan).offset.x));
}

}  // namespace
