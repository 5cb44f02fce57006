// The small value types of all geometry: 32-bit vectors half2..half4, 64-bit vectors
// float2..float4, and the 4x4 transformation matrix float4x4.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "lib/math.fpu.h"

namespace lib {

// The platform's point.
struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

namespace detail {

// Two components are equal when they differ by at most max(min(|a|, |b|) * R, R).
inline bool components_equal(double a, double b) {
  constexpr double R = 1e-12;
  double fa = std::fabs(a);
  double fb = std::fabs(b);
  double lo = fa < fb ? fa : fb;
  double p = lo * R;
  double e = p > R ? p : R;
  if (a > b) return a - b <= e;
  return b - a <= e;
}

// The 32-bit form: the tolerance in 64 bits with the ulp below 1e-4, rounded once; the
// difference and the test in 32 bits.
inline bool components_equal(float a, float b) {
  constexpr double R = 9.999999999999999e-05;
  double fa = std::fabs(static_cast<double>(a));
  double fb = std::fabs(static_cast<double>(b));
  double lo = fa < fb ? fa : fb;
  double p = lo * R;
  auto e = static_cast<float>(p > R ? p : R);
  if (a > b) return a - b <= e;
  return b - a <= e;
}

// Nearest integer, ties to even; NaN gives 0 and values beyond 32 bits the nearest bound.
inline std::int32_t round_to_int32(double v) {
  double r = std::nearbyint(v);
  if (r != r) return 0;
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(r);
}

template <class T, int N>
struct vector_storage;

// Every view names the same storage: x y z w, u v q r, items.
template <class T>
struct vector_storage<T, 2> {
  union {
    struct {
      T x, y;
    };
    struct {
      T u, v;
    };
    T items[2] = {};
  };
};

template <class T>
struct vector_storage<T, 3> {
  union {
    struct {
      T x, y, z;
    };
    struct {
      T u, v, q;
    };
    T items[3] = {};
  };
};

template <class T>
struct vector_storage<T, 4> {
  union {
    struct {
      T x, y, z, w;
    };
    struct {
      T u, v, q, r;
    };
    T items[4] = {};
  };
};

// What the six vector types share. Self is the vector type, T its component type. The 32-bit
// types compute each component in 64 bits and round the result once.
template <class Self, class T, int N>
struct vector : vector_storage<T, N> {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  using component = T;
  static constexpr int size = N;

  vector() = default;
  // Every component s.
  vector(T s) {
    for (int i = 0; i < N; ++i) this->items[i] = s;
  }
  vector(T x, T y) requires(N == 2) { set(x, y); }
  vector(T x, T y, T z) requires(N == 3) { set(x, y, z); }
  vector(T x, T y, T z, T w) requires(N == 4) { set(x, y, z, w); }
  // Widening (32 to 64 bits) is implicit and exact; narrowing rounds and must be written out.
  // Two constructors rather than explicit(bool), which g++ 12 drops on inherited constructors.
  template <class S, class U>
  requires(sizeof(U) < sizeof(T)) vector(const vector<S, U, N>& other) {
    for (int i = 0; i < N; ++i) this->items[i] = static_cast<T>(other.items[i]);
  }
  template <class S, class U>
  requires(sizeof(U) > sizeof(T)) explicit vector(const vector<S, U, N>& other) {
    for (int i = 0; i < N; ++i) this->items[i] = static_cast<T>(other.items[i]);
  }
  vector(TPoint p) requires(N == 2) { set(static_cast<T>(p.X), static_cast<T>(p.Y)); }
  operator TPoint() const requires(N == 2) {
    return {round_to_int32(static_cast<double>(this->x)),
            round_to_int32(static_cast<double>(this->y))};
  }

  friend Self operator-(const Self& a) {
    return each([&](int i) { return -wide(a.items[i]); });
  }
  friend Self operator*(T s, const Self& a) {
    return each([&](int i) { return wide(s) * wide(a.items[i]); });
  }
  friend Self operator*(const Self& a, T s) {
    return each([&](int i) { return wide(a.items[i]) * wide(s); });
  }
  friend Self operator*(const Self& a, const Self& b) {
    return each([&](int i) { return wide(a.items[i]) * wide(b.items[i]); });
  }
  friend Self operator+(const Self& a, const Self& b) {
    return each([&](int i) { return wide(a.items[i]) + wide(b.items[i]); });
  }
  friend Self operator-(const Self& a, const Self& b) {
    return each([&](int i) { return wide(a.items[i]) - wide(b.items[i]); });
  }
  // Multiplies by the reciprocal (rounded to T first); never divides component by component.
  friend Self operator/(const Self& a, T s) {
    double r = 1.0 / wide(s);
    if (is_not_finite(r)) throw EZeroDivide();
    auto rt = static_cast<T>(r);
    return each([&](int i) { return wide(a.items[i]) * wide(rt); });
  }
  // Raises at the first quotient that is not finite, before the later ones are looked at.
  friend Self operator/(const Self& a, const Self& b) {
    Self out;
    for (int i = 0; i < N; ++i) {
      double q = wide(a.items[i]) / wide(b.items[i]);
      if (is_not_finite(q)) throw EZeroDivide();
      out.items[i] = static_cast<T>(q);
    }
    return out;
  }
  // Tolerant, component by component in order; a NaN is equal to nothing.
  friend bool operator==(const Self& a, const Self& b) {
    for (int i = 0; i < N; ++i)
      if (!components_equal(a.items[i], b.items[i])) return false;
    return true;
  }

 private:
  static double wide(T c) { return static_cast<double>(c); }
  template <class F>
  static Self each(F f) {
    Self out;
    for (int i = 0; i < N; ++i) out.items[i] = static_cast<T>(f(i));
    return out;
  }
  template <class... C>
  void set(C... c) {
    int i = 0;
    ((this->items[i++] = c), ...);
  }
};

}  // namespace detail

struct half2 : detail::vector<half2, float, 2> {
  using vector::vector;
};
struct half3 : detail::vector<half3, float, 3> {
  using vector::vector;
};
struct half4 : detail::vector<half4, float, 4> {
  using vector::vector;
};
struct float2 : detail::vector<float2, double, 2> {
  using vector::vector;
};
struct float3 : detail::vector<float3, double, 3> {
  using vector::vector;
};
struct float4 : detail::vector<float4, double, 4> {
  using vector::vector;
  // A point in homogeneous coordinates: w = 1.
  explicit float4(const float3& p) : vector(p.x, p.y, p.z, 1.0) {}
};

inline half2 make_half2(float s) { return half2(s); }
inline half2 make_half2(float x, float y) { return half2(x, y); }
inline half3 make_half3(float s) { return half3(s); }
inline half3 make_half3(float x, float y, float z) { return half3(x, y, z); }
inline half4 make_half4(float s) { return half4(s); }
inline half4 make_half4(float x, float y, float z, float w) { return half4(x, y, z, w); }
inline float2 make_float2(double s) { return float2(s); }
inline float2 make_float2(double x, double y) { return float2(x, y); }
inline float3 make_float3(double s) { return float3(s); }
inline float3 make_float3(double x, double y, double z) { return float3(x, y, z); }
inline float4 make_float4(double s) { return float4(s); }
inline float4 make_float4(double x, double y, double z, double w) { return float4(x, y, z, w); }

// v times the reciprocal of its length; EZeroDivide when that reciprocal is not finite.
float3 normalize(const float3& v);

// 4 rows of 4 columns, stored row by row: element (r, c) is items[4r + c]. Points and
// directions are columns multiplied from the right; the editing operations pre-multiply, so
// a matrix is built by applying operations in the order they are to act on a point.
struct float4x4 {
  double items[16];

  // Every matrix comes into existence as the identity.
  float4x4() : items{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

  double& operator()(int r, int c) { return items[4 * r + c]; }
  double operator()(int r, int c) const { return items[4 * r + c]; }
};

void initialize(float4x4& m);  // set_identity
void finalize(float4x4& m);    // nothing
void set_identity(float4x4& m);
// b·a: the transformation that applies a first, then b. Safe as m = multiply(m, t).
float4x4 multiply(const float4x4& a, const float4x4& b);
// m·v.
float4 transform(const float4x4& m, const float4& v);
// m := diag(sx, sy, sz, 1)·m.
void scale(float4x4& m, double sx, double sy, double sz);
// m := Rz·m; a positive angle (radians) turns x towards y.
void rotate_z(float4x4& m, double angle);
// m := R·m, R the right-hand rotation about axis through the origin; EZeroDivide, m
// unchanged, when the axis has no finite reciprocal length.
void rotate_axis(float4x4& m, const float3& axis, double angle);
// m := T·m.
void translate(float4x4& m, double tx, double ty, double tz);

}  // namespace lib
