// A solid's texture matrix as rotation, offset, scale and mirroring, and back.
#pragma once

#include "lib/math.vector.h"

namespace host {

struct TTextureParams {
  double angle = 0;                          // radians, counter-clockwise, [0, 2π) when decomposed
  lib::float2 offset = lib::make_float2(0);  // applied before the rotation
  lib::float2 scale = lib::make_float2(1);   // the matrix holds its reciprocal
  bool mirrored = false;                     // mirrored along x
};

// S(±1/scale.x, 1/scale.y, 1) · Rz(angle) · T(offset, 0). A zero scale component is set to 1
// in `params` first; EZeroDivide when a reciprocal is not finite (a NaN scale).
lib::float4x4 compose_texture_matrix(TTextureParams& params);

// The parameters of a matrix; EZeroDivide when the length of one of its first two rows has no
// finite reciprocal (a NaN there).
TTextureParams decompose_texture_matrix(const lib::float4x4& matrix);

}  // namespace host
