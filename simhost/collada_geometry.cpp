/*
 * Computes transforms as row-major 4x4 matrices that act on column vectors, with the translation
 * in elements 3, 7 and 11, and reduces a geometry to a box. geometry_box follows the references
 * from the position source to its float array, checking each step, and place_box carries the box
 * through a world matrix into y-up axes as a corner and three edge vectors. Faults are raised as
 * EMeshload, while a geometry without positions is no fault.
 */
#include "simhost/collada_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "simhost/meshload.h"

namespace simhost::collada {

namespace {

// Cosine and sine of an angle in degrees, exact at multiples of 90 so that quarter turns give
// clean matrices.
std::pair<double, double> cos_sin_degrees(double degrees) {
  // fmod keeps the sign, so negative angles are lifted into the range first: -90 becomes 270 and
  // gives {0, -1}, and 450 becomes 90.
  double turns = std::fmod(degrees, 360.0);
  if (turns < 0) turns += 360.0;
  if (turns == 0) return {1, 0};
  if (turns == 90) return {0, 1};
  if (turns == 180) return {-1, 0};
  if (turns == 270) return {0, -1};
  double r = degrees * (std::numbers::pi / 180.0);
  return {std::cos(r), std::sin(r)};
}

Matrix transposed(const Matrix& m) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i * 4 + j] = m[j * 4 + i];
  return r;
}

// A box of the document's axes in the y-up axes, through the signed permutation c.
TBox basis_box(const Matrix& c, const TBox& b) {
  // Each row of c has a single non-zero entry, and where that is -1 the bounds change places. With
  // Z_UP a y range of 2 to 5 becomes a z range of -5 to -2.
  TBox r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      double e = c[i * 4 + k];
      r.min[i] += e * (e >= 0 ? b.min[k] : b.max[k]);
      r.max[i] += e * (e >= 0 ? b.max[k] : b.min[k]);
    }
  return r;
}

}  // namespace

// The product applies b first, then a.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  return r;
}

Matrix transform_matrix(TTransform kind, const std::vector<double>& v) {
  Matrix m = meb_identity;
  if (kind == TTransform::matrix) {
    // The copy has no bound of its own: the caller must pass exactly 16 numbers.
    std::copy(v.begin(), v.end(), m.begin());
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1)
      throw EMeshload("<matrix> is no affine transform (fourth row other than 0 0 0 1)");
    return m;
  }
  if (kind == TTransform::translate) {
    m[3] = v[0];
    m[7] = v[1];
    m[11] = v[2];
    return m;
  }
  if (kind == TTransform::scale) {
    m[0] = v[0];
    m[5] = v[1];
    m[10] = v[2];
    return m;
  }
  // Tested before the axis, so a rotation by 0 about a zero axis is the identity and not an error.
  if (v[3] == 0) return m;
  double len = std::hypot(v[0], v[1], v[2]);
  // Written as a negation so that a NaN length fails too.
  if (!(len > 0) || !std::isfinite(len)) throw EMeshload("<rotate> about a zero axis");
  double x = v[0] / len, y = v[1] / len, z = v[2] / len;
  auto [c, s1] = cos_sin_degrees(v[3]);
  double t = 1 - c;
  // Rotation about a unit axis. For 90 degrees about z, c = 0, s1 = 1 and t = 1, so the first rows
  // are (0, -1, 0) and (1, 0, 0) and the x axis turns onto y.
  return {t * x * x + c,
          t * x * y - s1 * z,
          t * x * z + s1 * y,
          0,
          t * x * y + s1 * z,
          t * y * y + c,
          t * y * z - s1 * x,
          0,
          t * x * z - s1 * y,
          t * y * z + s1 * x,
          t * z * z + c,
          0,
          0,
          0,
          0,
          1};
}

// A signed permutation, so boxes stay exact. Z_UP: (x, y, z) -> (x, z, -y); X_UP:
// (x, y, z) -> (-y, x, z).
Matrix up_axis_basis(char up) {
  if (up == 'Z') return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  if (up == 'X') return {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return meb_identity;
}

std::optional<TBox> geometry_box(const TColladaTables& t, const TGeometry& g) {
  if (g.position_source.empty()) return std::nullopt;
  const std::string what = "geometry \"" + g.id + "\"";
  std::size_t si =
      t.source_ids.find(local_target(g.position_source, what + " position source"), "source");
  if (si == none)
    throw EMeshload(what + ": position source \"" + g.position_source + "\" not found");
  const TSource& s = t.sources[si];
  // The source's own array serves only when there is no accessor; an accessor names its array
  // itself, possibly one in another source.
  std::size_t ai = s.own_array;
  std::uint64_t count = 0, stride = 3, offset = 0;
  if (s.has_accessor) {
    ai = t.array_ids.find(local_target(s.accessor_array, what + " accessor source"), "float_array");
    if (ai == none)
      throw EMeshload(what + ": accessor source \"" + s.accessor_array + "\" not found");
    count = s.count;
    stride = s.stride;
    offset = s.offset;
    if (stride < 3) throw EMeshload(what + ": position accessor stride below 3");
  } else {
    if (ai == none) throw EMeshload(what + ": position source has no float_array");
    if (t.arrays[ai].values.size() % 3 != 0)
      throw EMeshload(what + ": position float_array does not hold whole points");
    count = t.arrays[ai].values.size() / 3;
  }
  const TFloatArray& a = t.arrays[ai];
  // Bad tokens are stored as NaN, which the comparisons below could pass over in silence. The
  // whole array is checked, not just the part the accessor reaches.
  if (a.bad_token)
    throw EMeshload("float_array \"" + a.id + "\" holds \"" + *a.bad_token +
                    "\", not a finite number");
  // A count that cannot be parsed is nullopt, which differs from every size, so it fails here as
  // well.
  if (a.declared_count && parse_count(*a.declared_count) != a.values.size())
    throw EMeshload("float_array \"" + a.id + "\" holds " + std::to_string(a.values.size()) +
                    " numbers, its count says \"" + *a.declared_count + "\"");
  const std::vector<double>& v = a.values;
  // Must come before the check below, where count - 1 would wrap for 0. Example of that check: 12
  // numbers, offset 0 and stride 4 give (12 - 0 - 3) / 4 = 2, so at most 3 points, the last
  // starting at 8.
  if (count == 0) return std::nullopt;
  // offset + (count - 1) * stride + 3 <= size, without overflow.
  if (offset > v.size() || v.size() - offset < 3 || count - 1 > (v.size() - offset - 3) / stride)
    throw EMeshload(what + ": position accessor reaches past its float_array");
  TBox b{{v[offset], v[offset + 1], v[offset + 2]}, {v[offset], v[offset + 1], v[offset + 2]}};
  for (std::uint64_t i = 0; i < count; ++i) {
    const double* p = v.data() + offset + i * stride;
    for (int k = 0; k < 3; ++k) {
      b.min[k] = std::min(b.min[k], p[k]);
      b.max[k] = std::max(b.max[k], p[k]);
    }
  }
  return b;
}

TMebNode place_box(double meter, const Matrix& basis, const Matrix& world, const TBox& box,
                   std::string name) {
  // The transpose is the inverse only because basis is a signed permutation without translation.
  const Matrix basis_inverse = transposed(basis);
  const TBox b = basis_box(basis, box);
  // World works in the document's axes; going back to them, applying it and returning gives the
  // same motion in y-up axes.
  const Matrix w = multiply(multiply(basis, world), basis_inverse);
  TMebNode solid;
  solid.kind = TMebKind::solid;
  solid.form = TMebSolidForm::placed;
  solid.name = std::move(name);
  for (int i = 0; i < 3; ++i) {
    double corner = w[i * 4 + 3];
    for (int k = 0; k < 3; ++k) corner += w[i * 4 + k] * b.min[k];
    solid.corner[i] = meter * corner;
  }
  // Edge k is the box's extent along the geometry's axis k, carried by the world transform.
  for (int k = 0; k < 3; ++k) {
    const double extent = meter * (b.max[k] - b.min[k]);
    if (!std::isfinite(extent)) throw EMeshload("solid \"" + solid.name + "\" is too large");
    // Column k of w is where axis k goes. With meter 0.01, a scale of 2 along x and a box from x =
    // 1 to 4, the extent is 0.03, the edge (0.06, 0, 0) and the corner's x 0.02.
    for (int i = 0; i < 3; ++i) solid.edges[k][i] = w[i * 4 + k] * extent;
  }
  // Finite inputs can still overflow when they are multiplied along a chain of nodes.
  for (double x : solid.corner)
    if (!std::isfinite(x))
      throw EMeshload("solid \"" + solid.name + "\" is placed beyond any range");
  for (const TMebVector& e : solid.edges)
    for (double x : e)
      if (!std::isfinite(x))
        throw EMeshload("solid \"" + solid.name + "\" is placed beyond any range");
  return solid;
}

}  // namespace simhost::collada
