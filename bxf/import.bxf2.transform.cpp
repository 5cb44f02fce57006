/*
 * Turns the transformations of a link into one matrix and applies such a matrix to points and
 * directions. Every transformation first becomes a matrix of its own; composing folds these into a
 * matrix that starts as the identity, so a later one acts on the result of those before it.
 * Several lists run through the same matrix and so count as one long list. Directions enter with w
 * = 0, which drops the translation, and points with w = 1.
 */
#include "bxf/import.bxf2.transform.h"

#include <cmath>

#include "lib/math.fpu.h"

namespace bxf {

namespace {

constexpr double tolerance = 1e-12;
constexpr double degree = 0.017453292519943295;  // pi / 180

bool is_zero(double v) { return std::fabs(v) <= tolerance; }
bool is_zero(const lib::float3& v) { return is_zero(v.x) && is_zero(v.y) && is_zero(v.z); }

// m := matrix of t · m.
void apply(lib::float4x4& m, const CBXF_transformations& list) {
  lib::com_ptr<lib::IIterator<CBXF_transformation*>> it = list.getEnumerator();
  while (it->moveNext()) m = lib::multiply(m, transformation_matrix(*it->get_current()));
}

}  // namespace

lib::float4x4 transformation_matrix(const CBXF_transformation& t) {
  lib::float4x4 m;
  const lib::float3& c = t.center();
  const lib::float4& r = t.rotation();
  // One decision for both shifts: they cancel out around the turn, so making just one of them
  // would displace everything.
  const bool centred = !is_zero(c);
  if (centred) lib::translate(m, -c.x, -c.y, -c.z);
  if (!is_zero(r.w)) lib::rotate_axis(m, lib::make_float3(r.x, r.y, r.z), r.w * degree);
  if (centred) lib::translate(m, c.x, c.y, c.z);
  const lib::float3& v = t.translation();
  if (!is_zero(v)) lib::translate(m, v.x, v.y, v.z);
  return m;
}

lib::float4x4 compose_transformations(const CBXF_transformations& list) {
  lib::float4x4 m;
  apply(m, list);
  return m;
}

lib::float4x4 compose_transformations(std::initializer_list<const CBXF_transformations*> lists) {
  lib::float4x4 m;
  for (const CBXF_transformations* list : lists)
    if (list) apply(m, *list);
  return m;
}

lib::float3 transform_direction(const lib::float4x4& m, const lib::float3& d) {
  lib::float4 v = lib::transform(m, lib::make_float4(d.x, d.y, d.z, 0));
  double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Tested before dividing: a vector of length 1e-12 or less has no usable direction.
  if (is_zero(length)) return lib::make_float3(0, 0, 0);
  double r = 1 / length;
  if (lib::is_not_finite(r)) throw lib::EZeroDivide();
  return lib::make_float3(v.x * r, v.y * r, v.z * r);
}

lib::float3 transform_point(const lib::float4x4& m, const lib::float3& p) {
  lib::float4 v = lib::transform(m, lib::make_float4(p.x, p.y, p.z, 1));
  // Translations and rotations keep w at 1; another matrix may not.
  double r = 1 / v.w;
  if (lib::is_not_finite(r)) throw lib::EZeroDivide();
  return lib::make_float3(v.x * r, v.y * r, v.z * r);
}

lib::float3 transform_point(const lib::float4x4& m, const lib::float2& p) {
  return transform_point(m, lib::make_float3(p.x, p.y, 0));
}

}  // namespace bxf
