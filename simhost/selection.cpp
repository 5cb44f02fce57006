#include "simhost/selection.h"

#include <exception>

#include "platform/os_errorinfo.h"
#include "platform/widestring.h"
#include "simhost/meb.h"
#include "simhost/project.h"

namespace simhost {

using platform::com_ptr;
using platform::E_POINTER;
using platform::E_UNEXPECTED;
using platform::HRESULT;
using platform::S_OK;

namespace {

// The entity behind an interface the plug-in passed, when it is a live entity of project.
CEntity* own_entity(CProject* project, platform::IInterface* ref) {
  CEntity* e = CEntity::from(ref);
  if (!e || e->project() != project || e->deleted()) return nullptr;
  return e;
}

}  // namespace

CallLog* CSelection::calls() const { return _project ? &_project->calls() : nullptr; }

HRESULT CSelection::enter(const char* interface, int operation, const char* name) {
  if (!_project) return E_UNEXPECTED;
  return _project->calls().enter(interface, operation, name);
}

HRESULT CSelection::clear() {
  if (const HRESULT hr = enter("ISelection", clear_slot, "clear"); hr != S_OK) return hr;
  clear_all();
  return S_OK;
}

HRESULT CSelection::add(host::IEntity* entity) {
  if (const HRESULT hr = enter("ISelection", add_slot, "add"); hr != S_OK) return hr;
  CEntity* e = own_entity(_project, entity);
  if (!e) return E_INVALIDARG;
  insert(e);
  return S_OK;
}

HRESULT CSelection::group() {
  if (const HRESULT hr = enter("ISelection", group_slot, "group"); hr != S_OK) return hr;
  group_selected();
  return S_OK;
}

HRESULT CSelection::ungroup() {
  if (const HRESULT hr = enter("ISelection", ungroup_slot, "ungroup"); hr != S_OK) return hr;
  dissolve_selected_groups();
  return S_OK;
}

HRESULT CSelection::load_file(const platform::WideString& path) {
  if (const HRESULT hr = enter("ISelection", load_file_slot, "load_file"); hr != S_OK) return hr;
  TMebModel model;
  try {
    model = load_meb_file(platform::from_wide(path));
  } catch (const std::exception& e) {
    _load_error = e.what();
    // The caller gets the reader's cause with the failed call, as from a host's own loader.
    platform::set_error_info(_load_error);
    return platform::E_FAIL;
  }
  _load_error.clear();
  select_only(_project->add_model(model));
  return S_OK;
}

HRESULT CSelection::get_entities(host::IEntityList** result) {
  if (const HRESULT hr = enter("ISelection", host::ISelection::get_entities_slot, "get_entities");
      hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  *result = platform::make_com<CEntityList>(_project->call_log(), snapshot(_chain)).detach();
  return S_OK;
}

void CSelection::get_entities(lib::IIterator<host::INEntity>** result) {
  if (!result) return;
  *result = nullptr;
  if (!_project) return;
  _project->calls().enter("INSelection", host::INSelection::get_entities_slot, "get_entities");
  *result = platform::make_com<CEntityIterator>(_project->call_log(), snapshot(_chain)).detach();
}

void CSelection::deselect_all() {
  if (!_project) return;
  _project->calls().enter("INSelection", deselect_all_slot, "deselect_all");
  clear_all();
}

void CSelection::select(host::INEntity* entity) {
  if (!_project) return;
  _project->calls().enter("INSelection", select_slot, "select");
  // A plain call cannot fail: a foreign or dissolved entity is passed over.
  if (CEntity* e = own_entity(_project, entity)) insert(e);
}

void CSelection::begin_update() {
  if (CallLog* log = calls()) log->enter("INUpdateLock", begin_update_slot, "begin_update");
  ++_brackets;
  if (++_depth > _deepest) _deepest = _depth;
}

void CSelection::end_update() {
  if (CallLog* log = calls()) log->enter("INUpdateLock", end_update_slot, "end_update");
  if (_depth == 0) {
    ++_unmatched_ends;
    return;
  }
  --_depth;
}

// Each remove takes the first entity off, which ends the loop; this relies on every entity in the
// chain having its flag set.
void CSelection::clear_all() {
  while (CEntity* e = _chain.first()) remove(e);
}

void CSelection::insert(CEntity* e, CEntity* before) {
  if (e->_selected) return;
  _chain.insert_before(before, e);
  e->_selected = true;
}

void CSelection::remove(CEntity* e) {
  if (!e->_selected) return;
  _chain.remove(e);
  e->_selected = false;
}

CEntity* CSelection::group_selected() {
  // The group goes where the first selected entity is, unless an ancestor of that place is
  // selected too: then beside the topmost such ancestor, which is to move into the group.
  CEntity* before = _chain.first();
  CEntity* parent = before ? before->parent() : nullptr;
  // If a lies in G and the selection is [a, G], the place starts as "before a, in G" and becomes
  // "before G, in G's parent". Left inside G, the new group would get its own ancestor as a child,
  // and the tree would hold a cycle.
  for (CEntity* a = parent; a; a = a->parent()) {
    if (!a->selected()) continue;
    before = a;
    parent = a->parent();
  }
  CEntity* g = _project->create(TEntityKind::group);
  _project->move(g, parent, before);
  for (CEntity* e : _chain.to_vector()) _project->move(e, g);
  select_only({g});
  return g;
}

void CSelection::dissolve_selected_groups() {
  // The groups are collected first because dissolving one puts its children into the selection,
  // and groups among them that were not selected before must stay whole.
  std::vector<CEntity*> groups;
  for (CEntity* e = _chain.first(); e; e = _chain.next(e))
    if (e->kind() == TEntityKind::group) groups.push_back(e);
  for (CEntity* g : groups) _project->dissolve(g);
}

void CSelection::select_only(const std::vector<CEntity*>& entities) {
  // Clearing first settles the order: insert leaves a selected entity where it is, so only an
  // empty chain ends up following the vector.
  clear_all();
  for (CEntity* e : entities) insert(e);
}

void CSelection::detach_from_project() {
  _project = nullptr;
  // The entities are being detached too; their links are not ours to undo any more.
  _chain = {};
}

}  // namespace simhost
