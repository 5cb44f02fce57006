/*
 * Checks the two-, three- and four-component vectors in both precisions, their conversions and the
 * floating-point helpers. The typed suite runs the same tests for all six vector types, with
 * expected lists written for four components and cut to each size. Results are mostly compared bit
 * by bit, because the exact rounding and the sign of zero are part of what is promised. The later
 * tests cover what depends on precision: tolerances, reciprocals and rounding to integer points.
 */
#include "lib/math.vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "lib/math.fpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using lib::EZeroDivide;

// Comparing bit patterns tells 0.0 from -0.0, which == treats as equal, and shows a difference in
// the last place.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

template <class V>
class Vector : public ::testing::Test {
 protected:
  using T = typename V::component;
  static constexpr int N = V::size;

  // (1, 2, 3, 4) cut to the vector's size, scaled by k.
  static V counting(T k = 1) {
    V v;
    for (int i = 0; i < N; ++i) v.items[i] = static_cast<T>((i + 1) * k);
    return v;
  }
  // Takes up to four expected values and stops at the vector's size, so one list serves all types.
  // A list shorter than the vector would leave its last components unchecked.
  static void expect_items(const V& v, std::initializer_list<T> expected) {
    int i = 0;
    for (T e : expected) {
      if (i == N) break;
      EXPECT_EQ(bits(v.items[i]), bits(e))
          << "component " << i << ": " << v.items[i] << " vs " << e;
      ++i;
    }
  }
};

using VectorTypes =
    ::testing::Types<lib::half2, lib::half3, lib::half4, lib::float2, lib::float3, lib::float4>;
TYPED_TEST_SUITE(Vector, VectorTypes);

// Writes through one name and reads through another: x, u and items[0] are the same storage, as
// are v and items[1], q and z, w and r.
TYPED_TEST(Vector, ViewsShareOneStorage) {
  using T = typename TestFixture::T;
  TypeParam v;
  for (int i = 0; i < TestFixture::N; ++i) EXPECT_EQ(v.items[i], T(0));
  v.x = 1;
  v.v = 2;
  EXPECT_EQ(v.u, T(1));
  EXPECT_EQ(v.items[1], T(2));
  v.items[0] = 5;
  EXPECT_EQ(v.x, T(5));
  if constexpr (TestFixture::N >= 3) {
    v.q = 3;
    EXPECT_EQ(v.z, T(3));
  }
  if constexpr (TestFixture::N == 4) {
    v.w = 4;
    EXPECT_EQ(v.r, T(4));
  }
}

TYPED_TEST(Vector, ScalarFillsEveryComponent) {
  TypeParam v = typename TestFixture::T(7);
  TestFixture::expect_items(v, {7, 7, 7, 7});
}

TYPED_TEST(Vector, ComponentwiseArithmetic) {
  using T = typename TestFixture::T;
  TypeParam a = TestFixture::counting();
  TypeParam b = TestFixture::counting(10);
  TestFixture::expect_items(a + b, {11, 22, 33, 44});
  TestFixture::expect_items(b - a, {9, 18, 27, 36});
  TestFixture::expect_items(a * b, {10, 40, 90, 160});
  TestFixture::expect_items(a * T(2), {2, 4, 6, 8});
  TestFixture::expect_items(T(3) * a, {3, 6, 9, 12});
}

TYPED_TEST(Vector, NegationFlipsEverySign) {
  using T = typename TestFixture::T;
  TypeParam a = TestFixture::counting();
  // Zero is the case that tells a true sign flip from a subtraction: 0 - 0 gives +0, while the
  // test expects -0.
  a.x = 0;
  TypeParam n = -a;
  EXPECT_TRUE(std::signbit(n.x));
  TestFixture::expect_items(n, {T(-0.0), -2, -3, -4});
}

TYPED_TEST(Vector, DivisionByAScalarRaisesWhenTheReciprocalIsNotFinite) {
  using T = typename TestFixture::T;
  const TypeParam a = TestFixture::counting();
  const T inf = std::numeric_limits<T>::infinity();
  // The reciprocals of 0 and -0 are infinite and that of NaN is NaN, so all three raise. Dividing
  // by infinity is valid, as its reciprocal is 0.
  for (T divisor : {T(0), T(-0.0), std::numeric_limits<T>::quiet_NaN()})
    EXPECT_THROW(a / divisor, EZeroDivide) << divisor;
  TestFixture::expect_items(a, {1, 2, 3, 4});  // operand untouched
  TestFixture::expect_items(a / inf, {0, 0, 0, 0});
  TestFixture::expect_items(a / T(2), {0.5, 1, 1.5, 2});
  try {
    (void)(a / T(0));
  } catch (const EZeroDivide& e) {
    EXPECT_EQ(e.message(), "");
  }
}

TYPED_TEST(Vector, ComponentDivisionRaisesAtTheFirstQuotientThatIsNotFinite) {
  using T = typename TestFixture::T;
  const TypeParam a = TestFixture::counting();
  TypeParam b = TestFixture::counting(2);
  TestFixture::expect_items(a / b, {0.5, 0.5, 0.5, 0.5});
  // Only the last divisor becomes zero, which shows that the check reaches the end of the vector
  // for each size.
  b.items[TestFixture::N - 1] = 0;
  EXPECT_THROW(a / b, EZeroDivide);
  EXPECT_THROW(TypeParam(T(0)) / TypeParam(T(0)), EZeroDivide);  // 0/0 is a NaN
  TypeParam big = a;
  // The quotient is tested, not the divisor: infinity / 1 is infinite and raises although the
  // divisor is harmless.
  big.x = std::numeric_limits<T>::infinity();
  EXPECT_THROW(big / TypeParam(T(1)), EZeroDivide);
}

TYPED_TEST(Vector, EqualityIsTolerantButNeverForNaNOrInfinity) {
  using T = typename TestFixture::T;
  const TypeParam a = TestFixture::counting();
  TypeParam zero = T(0);
  TypeParam minus_zero = T(-0.0);
  EXPECT_TRUE(zero == minus_zero);
  EXPECT_TRUE(a == TestFixture::counting());
  EXPECT_FALSE(a != TestFixture::counting());
  TypeParam nan = a;
  // Placed in the last component, so that a comparison which stops early would be noticed. Since
  // == is false for such a vector even against itself, != has to be true.
  nan.items[TestFixture::N - 1] = std::numeric_limits<T>::quiet_NaN();
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  TypeParam inf = a;
  inf.x = std::numeric_limits<T>::infinity();
  EXPECT_FALSE(inf == inf);
  TypeParam other = a;
  other.items[TestFixture::N - 1] += 1;
  EXPECT_FALSE(a == other);
  EXPECT_TRUE(a != other);
}

// The assertions are settled at compile time. Going from the 32-bit half types to the 64-bit float
// types happens silently; the reverse loses digits and needs an explicit constructor, as does
// adding a fourth component, which is set to 1.
TEST(VectorConversion, WideningIsImplicitNarrowingMustBeWritten) {
  static_assert(std::is_convertible_v<lib::half3, lib::float3>);
  static_assert(!std::is_convertible_v<lib::float3, lib::half3>);
  static_assert(std::is_constructible_v<lib::half3, lib::float3>);
  static_assert(!std::is_convertible_v<lib::float3, lib::float4>);
  static_assert(std::is_convertible_v<double, lib::float4>);
  static_assert(std::is_convertible_v<lib::float2, lib::TPoint>);
  static_assert(std::is_convertible_v<lib::TPoint, lib::half2>);

  lib::float3 wide = lib::make_half3(0.1f, 0.2f, 0.3f);
  // The widened value is exactly that of 0.1f, not the closer double 0.1.
  EXPECT_EQ(bits(wide.x), bits(static_cast<double>(0.1f)));
  lib::half3 narrow(lib::make_float3(0.1, 0.2, 0.3));
  EXPECT_EQ(bits(narrow.y), bits(0.2f));

  lib::float4 point(lib::make_float3(1, 2, 3));
  EXPECT_EQ(point.w, 1.0);
  EXPECT_EQ(point.z, 3.0);
}

TEST(VectorConversion, ToPointRoundsTiesToEvenAndDefinesTheRest) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    std::int32_t X, Y;
  };
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values outside the 32-bit range
  // stop at its ends, and NaN becomes 0. In the last row 2147483647.6 would round to 2147483648,
  // one too many, and is held at the maximum. The minimum is written as -2147483647 - 1 because
  // 2147483648 does not fit an int literal.
  const Case cases[] = {
      {2.5, -2.5, 2, -2},
      {3.5, 0.5, 4, 0},
      {-0.5, 1.4999, 0, 1},
      {2147483646.5, -2147483648.4, 2147483646, -2147483647 - 1},
      {std::nan(""), 1e10, 0, 2147483647},
      {inf, -inf, 2147483647, -2147483647 - 1},
      {-3e9, 2147483647.6, -2147483647 - 1, 2147483647},
  };
  for (const Case& c : cases) {
    lib::TPoint p = lib::make_float2(c.x, c.y);
    EXPECT_EQ(p.X, c.X) << c.x;
    EXPECT_EQ(p.Y, c.Y) << c.y;
  }
  lib::TPoint h = lib::make_half2(2.5f, -3.5f);
  EXPECT_EQ(h.X, 2);
  EXPECT_EQ(h.Y, -4);

  // 16777217 is 2^24 + 1, the first whole number that a 32-bit float cannot hold; a double keeps
  // it.
  lib::half2 from_point = lib::TPoint{16777217, -3};
  EXPECT_EQ(from_point.x, 16777216.0f);  // nearest 32-bit float
  lib::float2 exact = lib::TPoint{16777217, -3};
  EXPECT_EQ(exact.x, 16777217.0);
}

// The tolerance is absolute for small values and grows with the operands above 1. A difference of
// 1e-11 is too much at 1, while 1e-7 passes at 1e6 and 2e-6 does not. The pair 1e-13 and -1e-13 is
// equal although the signs differ, which a purely relative test would refuse.
TEST(VectorEquality, ToleranceIsRelativeAboveOne) {
  struct Case {
    double a, b;
    bool equal;
  };
  const Case wide[] = {
      {1.0, 1.0 + 1e-13, true}, {1e6, 1e6 + 1e-7, true},  {1.0, 1.0 + 1e-11, false},
      {1e-13, -1e-13, true},    {1e6, 1e6 + 2e-6, false},
  };
  for (const Case& c : wide) {
    EXPECT_EQ(lib::make_float3(c.a, 0, 0) == lib::make_float3(c.b, 0, 0), c.equal)
        << c.a << " " << c.b;
    // Repeated with the operands exchanged, as the tolerance must not depend on which side is
    // larger.
    EXPECT_EQ(lib::make_float3(c.b, 0, 0) == lib::make_float3(c.a, 0, 0), c.equal)
        << c.b << " " << c.a;
  }
  struct HalfCase {
    float a, b;
    bool equal;
  };
  // The 32-bit types are far more lenient: 1e-4 passes near 0 and 2e-4 fails at 1, while at 1000 a
  // difference of 0.1 passes and 0.2 fails.
  const HalfCase narrow[] = {
      {1.0f, 1.00005f, true},   {1.0f, 1.0002f, false},    {0.0f, 1e-4f, true},
      {1000.0f, 1000.1f, true}, {1000.0f, 1000.2f, false},
  };
  for (const HalfCase& c : narrow)
    EXPECT_EQ(lib::make_half2(c.a, 0) == lib::make_half2(c.b, 0), c.equal) << c.a << " " << c.b;
}

// Dividing by a scalar computes one reciprocal and multiplies by it, so the last bit can differ
// from a direct division. In 64 bits 3 * 0.2 ends in ...34, whereas 0.6 ends in ...33.
TEST(VectorDivision, MultipliesByTheRoundedReciprocal) {
  lib::half3 third = lib::make_half3(1) / 3.0f;
  EXPECT_EQ(bits(third.x), 0x3EAAAAABu);
  EXPECT_EQ(bits(third.z), 0x3EAAAAABu);
  // 3 × float(1/7) rounds differently from 3 / 7.
  lib::half2 sevenths = lib::make_half2(3) / 7.0f;
  EXPECT_EQ(bits(sevenths.x), 0x3EDB6DB8u);
  lib::float2 fifths = lib::make_float2(3) / 5.0;
  EXPECT_EQ(bits(fifths.x), 0x3FE3333333333334u);

  // A finite 64-bit reciprocal that rounds to +infinity in 32 bits raises nothing.
  lib::half2 huge = lib::make_half2(1) / std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(huge.x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(huge.y, std::numeric_limits<float>::infinity());

  EXPECT_THROW(lib::make_float3(1, 2, 3) / 1e-320, EZeroDivide);  // the reciprocal overflows
}

TEST(Normalize, MultipliesByTheReciprocalLength) {
  lib::float3 n = lib::normalize(lib::make_float3(3, 4, 0));
  EXPECT_EQ(bits(n.x), 0x3FE3333333333334u);  // 3 × 0.2, not 0.6
  // The tolerant equality accepts the last-bit difference that the line before has pinned.
  EXPECT_TRUE(n == lib::make_float3(0.6, 0.8, 0));
  EXPECT_EQ(n.z, 0.0);
  EXPECT_THROW(lib::normalize(lib::make_float3(0)), EZeroDivide);
  EXPECT_THROW(lib::normalize(lib::make_float3(std::nan(""), 0, 0)), EZeroDivide);
  // Squaring 1e200 overflows, so the length is infinite and its reciprocal 0. That is a finite
  // number, hence no exception, and the result is a zero vector.
  lib::float3 overflow = lib::normalize(lib::make_float3(1e200, 0, 0));
  EXPECT_EQ(overflow.x, 0.0);
}

TEST(Fpu, IsNotFinite) {
  struct Case {
    double value;
    bool not_finite;
  };
  // Covers both signs of NaN and infinity, and next to them the extremes that still count as
  // finite: negative zero, the smallest denormal and the largest double.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), true},
      {-std::numeric_limits<double>::quiet_NaN(), true},
      {std::numeric_limits<double>::infinity(), true},
      {-std::numeric_limits<double>::infinity(), true},
      {0.0, false},
      {-0.0, false},
      {std::numeric_limits<double>::denorm_min(), false},
      {std::numeric_limits<double>::max(), false},
      {-1.5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lib::is_not_finite(c.value), c.not_finite) << c.value;
}

TEST(Fpu, InitializeSetsTheModuleDefaultsNotTheThreadsState) {
#if defined(__x86_64__) || defined(__i386__)
  // Reads the calling thread's SSE control register, which exists only on x86, hence the guard.
  // The same register collects exception flags, so floating-point work between this read and the
  // one at the end could change it and fail the test.
  unsigned before = _mm_getcsr();
#endif
  lib::initialize_fpu();
  lib::TFpuDefaults d = lib::fpu_defaults();
  EXPECT_EQ(d.x87_control_word, 0x133F);
  // Requires the bits of the mask 0x1F80 to be set and leaves the others open.
  EXPECT_EQ(d.sse_control & 0x1F80u, 0x1F80u);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(_mm_getcsr(), before);
#endif
}

}  // namespace
