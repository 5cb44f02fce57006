// The walk of a Collada document's visual scene: one solid per geometry instance that has
// positions, in document order, grouped when there are several.
#pragma once

#include "simhost/collada_tables.h"
#include "simhost/meb.h"

namespace simhost::collada {

// The model of the visual scene that <scene> names, else the first one. Raises EMeshload for
// a dangling or ambiguous reference the walk follows, a cycle of instances, a scene beyond
// the bounds of meshload.h, and a scene that places nothing.
TMebModel build_model(const TColladaTables& t);

}  // namespace simhost::collada
