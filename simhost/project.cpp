#include "simhost/project.h"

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
  auto e = platform::make_com<CEntity>(this, _all.size(), kind);
  _all.push_back(e);
  _top_level.push_back(e.get());
  return e.get();
}

bool CProject::can_adopt(const CEntity* parent, const CEntity* e) const {
  if (!parent) return true;
  if (parent->kind() != TEntityKind::group || parent->deleted()) return false;
  for (const CEntity* a = parent; a; a = a->parent())
    if (a == e) return false;
  return true;
}

void CProject::move(CEntity* e, CEntity* parent, CEntity* before) {
  siblings_of(e->_parent).remove(e);
  e->_parent = parent;
  siblings_of(parent).insert_before(before, e);
}

void CProject::dissolve(CEntity* group) {
  CEntity* parent = group->_parent;
  const bool selected = group->selected();
  while (CEntity* child = group->_children.first()) {
    move(child, parent, group);
    if (!selected) continue;
    _selection->remove(child);
    _selection->insert(child, group);
  }
  _selection->remove(group);
  siblings_of(parent).remove(group);
  group->_parent = nullptr;
  group->_deleted = true;
  ++_dissolved;
}

CEntity* CProject::add_node(const TMebNode& node, CEntity* parent) {
  CEntity* e = create(node.kind == TMebKind::group ? TEntityKind::group : TEntityKind::solid);
  if (parent) move(e, parent);
  e->rename(node.name);
  if (node.kind == TMebKind::solid) {
    lib::float4x4 m;
    for (int i = 0; i < 16; ++i) m.items[i] = node.transformation[static_cast<std::size_t>(i)];
    e->place(lib::make_float3(node.size[0], node.size[1], node.size[2]), m);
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
