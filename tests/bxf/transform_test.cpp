/*
 * Checks how a stored translation, centre and rotation become a 4x4 matrix, how such matrices
 * combine, and how points and directions pass through the result. The first two tests build their
 * input with Placement, whose calls chain, then hand single items or the whole list to the
 * functions under test and compare moved points or matrix entries. The last test works on matrices
 * made by hand, among them a zero and a NaN one.
 */
#include "bxf/import.bxf2.transform.h"

#include <gtest/gtest.h>

#include "lib/math.fpu.h"

namespace {

using namespace bxf;
using lib::make_float3;
using lib::make_float4;

// A list of transformations, each (translation, centre, rotation).
struct Placement {
  CBXF bxf;
  // Built from the address of bxf, so bxf must stay declared above it: members are constructed in
  // declaration order and destroyed in reverse.
  CBXF_transformations list{&bxf};
  Placement& then(lib::float3 translation, lib::float3 center = make_float3(0),
                  lib::float4 rotation = make_float4(0)) {
    auto t = list.new_item();
    t->set_translation(translation);
    t->set_center(center);
    t->set_rotation(rotation);
    list.add(std::move(t));
    return *this;
  }
  const CBXF_transformation& at(int i) const { return *list.items().get_item(i); }
};

// The absolute tolerance of 1e-12 absorbs the tiny residue that the cosine of 90 degrees leaves in
// double precision.
bool same(const lib::float4x4& a, const lib::float4x4& b) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.items[i] - b.items[i]) > 1e-12) return false;
  return true;
}

TEST(Transform, SingleTransformations) {
  Placement p;
  p.then(make_float3(0), make_float3(10, 0, 0), make_float4(0, 0, 1, 90));
  lib::float4x4 m = transformation_matrix(p.at(0));
  // The centre is the fixed point of the turn; (20, 0, 0) lies 10 along x from it and ends 10
  // along y from it.
  EXPECT_EQ(transform_point(m, make_float3(10, 0, 0)), make_float3(10, 0, 0));
  EXPECT_EQ(transform_point(m, make_float3(20, 0, 0)), make_float3(10, 10, 0));

  Placement q;
  q.then(make_float3(0))
      .then(make_float3(0), make_float3(0), make_float4(0, 0, 2, 90))
      .then(make_float3(0), make_float3(0), make_float4(0, 0, 1, 90))
      .then(make_float3(0), make_float3(0), make_float4(0, 0, 0, 0))
      .then(make_float3(0), make_float3(0), make_float4(0, 0, 0, 45))
      .then(make_float3(1e-13, 0, 0))
      .then(make_float3(1e-13, 5, 0));
  EXPECT_TRUE(same(transformation_matrix(q.at(0)), lib::float4x4()));
  EXPECT_TRUE(same(transformation_matrix(q.at(1)), transformation_matrix(q.at(2))));
  EXPECT_TRUE(same(transformation_matrix(q.at(3)), lib::float4x4()));  // angle 0, axis ignored
  EXPECT_THROW(transformation_matrix(q.at(4)), lib::EZeroDivide);
  EXPECT_TRUE(same(transformation_matrix(q.at(5)), lib::float4x4()));
  lib::float4x4 both = transformation_matrix(q.at(6));
  // Compared exactly, because the tolerance of same() would not tell 1e-13 from 0.
  EXPECT_EQ(both(0, 3), 1e-13);  // applied with all its components
  EXPECT_EQ(both(1, 3), 5);
}

TEST(Transform, CompositionAppliesTheFirstFirst) {
  Placement a;  // turn about z, then move along x
  a.then(make_float3(0), make_float3(0), make_float4(0, 0, 1, 90)).then(make_float3(5, 0, 0));
  // (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0); the reverse order would give (0, 6,
  // 0).
  EXPECT_EQ(transform_point(compose_transformations(a.list), make_float3(1, 0, 0)),
            make_float3(5, 1, 0));
  EXPECT_TRUE(same(compose_transformations(a.list),
                   lib::multiply(transformation_matrix(a.at(0)), transformation_matrix(a.at(1)))));

  Placement empty;
  EXPECT_TRUE(same(compose_transformations(empty.list), lib::float4x4()));
  EXPECT_TRUE(same(compose_transformations({}), lib::float4x4()));

  Placement l1, l2;
  l1.then(make_float3(1, 0, 0));
  l2.then(make_float3(0), make_float3(0), make_float4(0, 0, 1, 90));
  // [L1, nil, L2]: L1 first, the nil entry skipped.
  lib::float4x4 m = compose_transformations({&l1.list, nullptr, &l2.list});
  EXPECT_EQ(transform_point(m, make_float3(0)), make_float3(0, 1, 0));
}

TEST(Transform, PointsAndDirections) {
  lib::float4x4 shift;
  lib::translate(shift, 1, 2, 3);
  EXPECT_EQ(transform_point(shift, lib::make_float2(3, 4)), make_float3(4, 6, 3));
  // A direction ignores the shift and comes back with length 1: (0, 3, 4) is divided by 5.
  EXPECT_EQ(transform_direction(shift, make_float3(0, 3, 4)), make_float3(0, 0.6, 0.8));
  EXPECT_EQ(transform_direction(lib::float4x4(), make_float3(0, 0, -2)), make_float3(0, 0, -1));
  lib::float4x4 zero;
  for (double& v : zero.items) v = 0;
  // A direction that shrinks to length zero comes back as zero, while a point through the same
  // matrix raises.
  EXPECT_EQ(transform_direction(zero, make_float3(1, 0, 0)), make_float3(0));
  EXPECT_THROW(transform_point(zero, make_float3(1, 2, 3)), lib::EZeroDivide);
  lib::float4x4 nan_matrix;
  nan_matrix(0, 0) = std::nan("");
  EXPECT_THROW(transform_direction(nan_matrix, make_float3(1, 0, 0)), lib::EZeroDivide);
}

}  // namespace
