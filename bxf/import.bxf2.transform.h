// The transformations of BXF2 links as 4x4 matrices (millimetres, column vectors), and their
// application to points and directions.
#pragma once

#include <initializer_list>

#include "bxf/import.bxf2.types.h"
#include "lib/math.vector.h"

namespace bxf {

// T(translation) · T(center) · R(axis, angle) · T(-center); each step is left out when its
// vector (or angle) is zero within 1e-12. EZeroDivide for a turn about the axis (0, 0, 0).
lib::float4x4 transformation_matrix(const CBXF_transformation& t);

// The list's transformations in order, the first applied first; the identity for none.
lib::float4x4 compose_transformations(const CBXF_transformations& list);
// Several lists in order, nil entries skipped.
lib::float4x4 compose_transformations(std::initializer_list<const CBXF_transformations*> lists);

// The direction turned by m, without translation, normalised; (0, 0, 0) when it vanishes.
lib::float3 transform_direction(const lib::float4x4& m, const lib::float3& d);
// The point moved by m and divided by the resulting w; EZeroDivide when w gives no finite
// reciprocal.
lib::float3 transform_point(const lib::float4x4& m, const lib::float3& p);
lib::float3 transform_point(const lib::float4x4& m, const lib::float2& p);

}  // namespace bxf
