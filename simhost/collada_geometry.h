// The converter's geometry: a node's transforms as matrices, the change to y up, a geometry's
// bounding box and the solid that places it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "simhost/collada_tables.h"
#include "simhost/meb.h"

namespace simhost::collada {

struct TBox {
  std::array<double, 3> min, max;
};

Matrix multiply(const Matrix& a, const Matrix& b);

enum class TTransform { matrix, translate, rotate, scale };

// The matrix of one transform element from its numbers (16, 3, 4 and 3 of them, the rotation's
// angle in degrees); raises EMeshload for a matrix that is no affine transform and a non-zero
// rotation about a zero axis.
Matrix transform_matrix(TTransform kind, const std::vector<double>& v);

// The change of basis from the document's up axis ('X', 'Y' or 'Z') to y up.
Matrix up_axis_basis(char up);

// The bounding box of a geometry's positions; nullopt when it has none. Raises EMeshload for
// a dangling or malformed piece on the way to the positions.
std::optional<TBox> geometry_box(const TColladaTables& t, const TGeometry& g);

// One geometry instance as a placed solid named `name`: the geometry's box in its own axes
// carried through the world transform, its corner the box's minimum corner there and its
// edges the box's extents along the transform's axes, so turns, scales and shears stay
// exactly; lengths are document units times `meter`.
TMebNode place_box(double meter, const Matrix& basis, const Matrix& world, const TBox& box,
                   std::string name);

}  // namespace simhost::collada
