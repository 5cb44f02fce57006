/*
 * Vector and 4×4 matrix arithmetic for column vectors, with the translation in the last column.
 * The in-place operations multiply from the left, so each takes effect after what the matrix
 * already holds: translate, rotate_z, then scale gives S·R·T.
 */
#include "lib/math.vector.h"

#include <cmath>

namespace lib {

float3 normalize(const float3& v) {
  // For (3, 4, 0), s is 25 and r is 0.2, giving (0.6, 0.8, 0). A zero vector makes r infinite and
  // raises.
  double s = v.x * v.x + v.y * v.y + v.z * v.z;
  double r = 1.0 / std::sqrt(s);
  if (is_not_finite(r)) throw EZeroDivide();
  return float3(v.x * r, v.y * r, v.z * r);
}

void initialize(float4x4& m) { set_identity(m); }

void finalize(float4x4&) {}

void set_identity(float4x4& m) {
  for (double& e : m.items) e = 0.0;
  m(0, 0) = m(1, 1) = m(2, 2) = m(3, 3) = 1.0;
}

float4x4 multiply(const float4x4& a, const float4x4& b) {
  float4x4 result;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      // The product is b·a: a acts first on a vector, then b.
      for (int k = 0; k < 4; ++k) sum = sum + b(r, k) * a(k, c);
      result(r, c) = sum;
    }
  }
  return result;
}

float4 transform(const float4x4& m, const float4& v) {
  float4 out;
  for (int i = 0; i < 4; ++i)
    out.items[i] = ((m(i, 0) * v.x + m(i, 1) * v.y) + m(i, 2) * v.z) + m(i, 3) * v.w;
  return out;
}

void scale(float4x4& m, double sx, double sy, double sz) {
  for (int j = 0; j < 4; ++j) {
    m(0, j) *= sx;
    m(1, j) *= sy;
    m(2, j) *= sz;
  }
}

void rotate_z(float4x4& m, double angle) {
  double s = std::sin(angle);
  double c = std::cos(angle);
  for (int j = 0; j < 4; ++j) {
    // Both old values are read first, since row 1 needs row 0 unrotated.
    double m0 = m(0, j);
    double m1 = m(1, j);
    m(0, j) = m0 * c - m1 * s;
    m(1, j) = m0 * s + m1 * c;
  }
}

void rotate_axis(float4x4& m, const float3& axis, double angle) {
  float4x4 R;
  double s = std::sin(angle);
  double c = std::cos(angle);
  float3 n = normalize(axis);  // raises before m is touched
  double x = n.x;
  double y = n.y;
  double z = n.z;
  set_identity(R);
  double t = 1.0 - c;
  R(0, 0) = x * x * t + c;
  R(0, 1) = x * y * t - z * s;
  R(0, 2) = x * z * t + y * s;
  R(1, 0) = y * x * t + z * s;
  R(1, 1) = y * y * t + c;
  R(1, 2) = y * z * t - x * s;
  R(2, 0) = z * x * t - y * s;
  R(2, 1) = z * y * t + x * s;
  R(2, 2) = z * z * t + c;
  // Gives R·m, matching rotate_z.
  m = multiply(m, R);
}

void translate(float4x4& m, double tx, double ty, double tz) {
  for (int j = 0; j < 4; ++j) {
    // With a last row of 0 0 0 1, only the last column changes.
    m(0, j) += m(3, j) * tx;
    m(1, j) += m(3, j) * ty;
    m(2, j) += m(3, j) * tz;
  }
}

}  // namespace lib
