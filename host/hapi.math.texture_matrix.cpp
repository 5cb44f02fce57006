// Texture matrices: scale, rotation about z and offset in one 4x4 matrix.
#include "host/hapi.math.texture_matrix.h"

#include <cmath>

#include "lib/math.fpu.h"
#include "platform/float_compare.h"

namespace host {

namespace {

constexpr double two_pi = 6.283185307179586;

// Throws when the reciprocal is infinite or NaN, which refuses zero, NaN and values too tiny to
// invert.
double checked_reciprocal(double value) {
  const double r = 1 / value;
  if (lib::is_not_finite(r)) throw lib::EZeroDivide();
  return r;
}

double row_length(const lib::float4x4& m, int row) {
  return std::sqrt(m(row, 0) * m(row, 0) + m(row, 1) * m(row, 1) + m(row, 2) * m(row, 2));
}

}  // namespace

lib::float4x4 compose_texture_matrix(TTextureParams& params) {
  // A near-zero scale becomes 1 in the caller's own params too.
  if (platform::is_zero(params.scale.x)) params.scale.x = 1;
  if (platform::is_zero(params.scale.y)) params.scale.y = 1;
  double inverse_x = checked_reciprocal(params.scale.x);
  const double inverse_y = checked_reciprocal(params.scale.y);
  if (params.mirrored) inverse_x = -inverse_x;

  lib::float4x4 m;
  lib::translate(m, params.offset.x, params.offset.y, 0);
  lib::rotate_z(m, params.angle);
  lib::scale(m, inverse_x, inverse_y, 1);
  return m;
}

// Undoes the composition in reverse order (scale, mirror, rotation), leaving the offset in column
// 3.
TTextureParams decompose_texture_matrix(const lib::float4x4& matrix) {
  lib::float4x4 m = matrix;
  TTextureParams params;

  const double lx = row_length(m, 0);
  const double ly = row_length(m, 1);
  // A scale of 2 was stored as 0.5, and its row length gives 2 back. If either row is near zero,
  // both scales keep their defaults.
  if (!platform::is_zero(lx) && !platform::is_zero(ly))
    params.scale =
        lib::make_float2(checked_reciprocal(std::fabs(lx)), checked_reciprocal(std::fabs(ly)));
  lib::scale(m, params.scale.x, params.scale.y, 1);

  // A pure rotation has m01 = -m10 and m00 = m11; negating its first row flips both relations.
  params.mirrored =
      platform::same_value(m(0, 1), m(1, 0)) && platform::same_value(m(0, 0), -m(1, 1));
  if (params.mirrored) lib::scale(m, -1, 1, 1);

  // arccos of m00, by arctan2 for accuracy near 0 and π.
  const double c = m(0, 0);
  double angle = std::atan2(std::sqrt((1 + c) * (1 - c)), c);
  // The arctangent covers only 0 to π, so the sign of m10, the sine, picks the direction: c = 0
  // with m10 = -1 gives -π/2, returned as 3π/2.
  if (m(1, 0) < 0) angle = -angle;

  lib::rotate_z(m, -angle);
  params.offset = lib::make_float2(m(0, 3), m(1, 3));
  if (angle < 0) angle += two_pi;
  params.angle = angle;
  return params;
}

}  // namespace host
