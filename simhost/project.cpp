#include "simhost/project.h"

#include <array>
#include <cmath>

#include "simhost/selection.h"

namespace simhost {

using platform::com_ptr;
using platform::E_POINTER;
using platform::HRESULT;
using platform::S_OK;

CProject::CProject(CallLogPtr calls)
    : _calls(std::move(calls)), _selection(platform::make_com<CSelection>(this)) {}

CProject::~CProject() {
  // Entities and the selection the plug-in still holds outlive the project: they must not
  // reach it, or each other, any more.
  _selection->detach_from_project();
  for (const auto& e : _all) e->detach_from_project();
}

HRESULT CProject::get_selection(host::ISelection** result) {
  if (const HRESULT hr =
          _calls->enter("IProject", host::IProject::get_selection_slot, "get_selection");
      hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  *result = com_ptr<host::ISelection>(_selection.get()).detach();
  return S_OK;
}

namespace {
HRESULT hand_out(CEntity* e, host::IEntity** result) {
  *result = com_ptr<host::IEntity>(e->as_entity()).detach();
  return S_OK;
}
}  // namespace

HRESULT CProject::new_block(std::int32_t kind, host::IEntity** result) {
  if (const HRESULT hr = _calls->enter("IProject", new_block_slot, "new_block"); hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  CEntity* e = create(TEntityKind::block);
  e->set_block_kind(kind);
  return hand_out(e, result);
}

HRESULT CProject::new_group(host::IEntity** result) {
  if (const HRESULT hr = _calls->enter("IProject", new_group_slot, "new_group"); hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  return hand_out(create(TEntityKind::group), result);
}

HRESULT CProject::new_article(host::IEntity** result) {
  if (const HRESULT hr = _calls->enter("IProject", new_article_slot, "new_article"); hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  return hand_out(create(TEntityKind::article), result);
}

void CProject::get_origin(lib::float3* result) {
  _calls->enter("INProject", get_origin_slot, "get_origin");
  if (result) *result = origin;
}

void CProject::get_selection(host::INSelection** result) {
  _calls->enter("INProject", host::INProject::get_selection_slot, "get_selection");
  if (result) *result = com_ptr<host::INSelection>(_selection.get()).detach();
}

void CProject::get_center_source(host::INCenterSource** result) {
  _calls->enter("INProject", get_center_source_slot, "get_center_source");
  if (result) *result = com_ptr<host::INCenterSource>(this).detach();
}

void CProject::get_center_point(lib::float3* result) {
  _calls->enter("INCenterSource", get_center_point_slot, "get_center_point");
  if (result) *result = center_point;
}

CEntity* CProject::find(std::string_view name) const {
  std::vector<CEntity*> stack;
  // Siblings are pushed last to first so that they pop in order. With A (children B, C) and D at
  // the top, the stack starts as D, A; popping A adds C, B, and the visits run A, B, C, D.
  for (CEntity* e = _top_level.last(); e; e = e->_links[sibling_chain].prev) stack.push_back(e);
  while (!stack.empty()) {
    CEntity* e = stack.back();
    stack.pop_back();
    if (e->name() == name) return e;
    for (CEntity* c = e->_children.last(); c; c = c->_links[sibling_chain].prev) stack.push_back(c);
  }
  return nullptr;
}

CEntity* CProject::create(TEntityKind kind) {
  // The serial number is the count before this entity is added, which makes it the entity's index
  // in _all.
  auto e = platform::make_com<CEntity>(this, _all.size(), kind);
  _all.push_back(e);
  _top_level.push_back(e.get());
  return e.get();
}

bool CProject::can_adopt(const CEntity* parent, const CEntity* e) const {
  if (!parent) return true;
  if (parent->kind() != TEntityKind::group || parent->deleted()) return false;
  // The walk starts at parent itself, so an entity is refused as its own child as well as below
  // its descendants.
  for (const CEntity* a = parent; a; a = a->parent())
    if (a == e) return false;
  return true;
}

void CProject::move(CEntity* e, CEntity* parent, CEntity* before) {
  // The old chain is found through _parent, so this must come before the parent changes.
  siblings_of(e->_parent).remove(e);
  e->_parent = parent;
  siblings_of(parent).insert_before(before, e);
}

void CProject::dissolve(CEntity* group) {
  CEntity* parent = group->_parent;
  const bool selected = group->selected();
  while (CEntity* child = group->_children.first()) {
    // Putting each first child directly before the group keeps their order, and the loop ends when
    // none is left.
    move(child, parent, group);
    if (!selected) continue;
    // insert passes over an entity already selected, so a selected child is taken out first. With
    // children a and b in G, the selection [x, G, y] becomes [x, a, b, y] once G is removed.
    _selection->remove(child);
    _selection->insert(child, group);
  }
  _selection->remove(group);
  siblings_of(parent).remove(group);
  group->_parent = nullptr;
  group->_deleted = true;
  ++_dissolved;
}

namespace {

lib::float3 vector_of(const TMebVector& v) { return lib::make_float3(v[0], v[1], v[2]); }

lib::float3 cross(const lib::float3& a, const lib::float3& b) {
  return lib::make_float3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Where a flat geometry's zero edge k grows when its size is set: across the plane of the
// other two edges, so that the three stay right-handed; along the model's axis k when they
// span no plane.
lib::float3 flat_edge_direction(const std::array<lib::float3, 3>& edges, int k) {
  const lib::float3 normal = cross(edges[(k + 1) % 3], edges[(k + 2) % 3]);
  const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  if (length > 0 && std::isfinite(length)) return normal * (1 / length);
  lib::float3 axis = lib::make_float3(0);
  axis.items[k] = 1;
  return axis;
}

// A model file's solid as the host keeps it: a box in the geometry's own axes and the matrix
// that carries it to where the model puts it. A sized solid's box is its size and the matrix
// its own; a placed solid's edges are the matrix's columns over a box of 1, or 0 along a zero
// edge, which keeps a direction to grow in.
void load_solid(CEntity& e, const TMebNode& node) {
  lib::float4x4 m;
  if (node.form == TMebSolidForm::sized) {
    for (int i = 0; i < 16; ++i) m.items[i] = node.transformation[static_cast<std::size_t>(i)];
    e.set_geometry(vector_of(node.size), m);
    return;
  }
  const std::array<lib::float3, 3> edges{vector_of(node.edges[0]), vector_of(node.edges[1]),
                                         vector_of(node.edges[2])};
  lib::float3 box = lib::make_float3(1);
  for (int k = 0; k < 3; ++k) {
    lib::float3 column = edges[k];
    if (column.x == 0 && column.y == 0 && column.z == 0) {
      box.items[k] = 0;
      column = flat_edge_direction(edges, k);
    }
    for (int i = 0; i < 3; ++i) m(i, k) = column.items[i];
    m(k, 3) = node.corner[k];
  }
  e.set_geometry(box, m);
}

}  // namespace

CEntity* CProject::add_node(const TMebNode& node, CEntity* parent) {
  CEntity* e = create(node.kind == TMebKind::group ? TEntityKind::group : TEntityKind::solid);
  if (parent) move(e, parent);
  e->rename(node.name);
  if (node.kind == TMebKind::solid) {
    load_solid(*e, node);
    return e;
  }
  // Model files nest at most max_meb_depth groups deep.
  for (const TMebNode& child : node.children) add_node(child, e);
  return e;
}

std::vector<CEntity*> CProject::add_model(const TMebModel& model) {
  std::vector<CEntity*> top;
  top.reserve(model.entities.size());
  for (const TMebNode& node : model.entities) top.push_back(add_node(node, nullptr));
  return top;
}

}  // namespace simhost
