/*
 * Implements the simulated host's entity tree: ordered chains threaded through the entities,
 * property lists, position and size derived from the solids below an entity, and the COM-style
 * objects through which a plug-in reaches them. A call made through an interface first passes a
 * call log, which may refuse it, before arguments are checked and state is touched. Position and
 * size are not stored: reads compute a world box from the solids' matrices, and writes edit those
 * matrices. The small view objects keep their entity alive by a counted reference, while parent,
 * child and sibling links are plain pointers that hold no reference.
 */
#include "simhost/entities.h"

#include <cmath>

#include "platform/widestring.h"
#include "simhost/project.h"

namespace simhost {

using platform::com_ptr;
using platform::E_FAIL;
using platform::E_POINTER;
using platform::E_UNEXPECTED;
using platform::HRESULT;
using platform::S_OK;
using platform::WideString;
using platform::WordBool;

const char* kind_name(TEntityKind kind) {
  switch (kind) {
    case TEntityKind::group:
      return "group";
    case TEntityKind::block:
      return "block";
    case TEntityKind::solid:
      return "solid";
    case TEntityKind::article:
      return "article";
  }
  // There is no default case, so a compiler that checks switches over enums can report a kind
  // added later; this return covers a value outside the enum.
  return "?";
}

// Grows the box to enclose another one. An empty box still holds zeros in min and max, so the two
// early exits keep those zeros out of the result: joining an empty box with one from 2 to 3 gives
// 2 to 3, not 0 to 3.
void TBounds::add(const TBounds& other) {
  if (other.empty) return;
  if (empty) {
    *this = other;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (other.min.items[i] < min.items[i]) min.items[i] = other.min.items[i];
    if (other.max.items[i] > max.items[i]) max.items[i] = other.max.items[i];
  }
}

// Setting a known key replaces its value in place, so the key keeps the position it got when first
// set. Entries are never erased, which is why the indices held in _index stay valid.
void TPropertyList::set(std::string key, std::string value) {
  if (auto it = _index.find(key); it != _index.end()) {
    _items[it->second].second = std::move(value);
    return;
  }
  // The size is read before the item is appended, so it is the index the new item will have. The
  // key is copied here and moved only on the next line, because both containers need it.
  _index.emplace(key, _items.size());
  _items.emplace_back(std::move(key), std::move(value));
}

// The answer is a view into the stored string, not a copy: a later set can overwrite that string
// or move it when the vector grows, so use it or copy it before then. A missing key gives nullopt,
// which differs from a key set to empty text.
std::optional<std::string_view> TPropertyList::get(std::string_view key) const {
  auto it = _index.find(std::string(key));
  if (it == _index.end()) return std::nullopt;
  return std::string_view(_items[it->second].second);
}

// Links e between before's predecessor and before; with a nil before it goes after _last. An end
// of the chain has no neighbour to patch, so _first or _last takes the new pointer instead, and
// inserting into an empty chain sets both.
template <int Kind>
void TEntityChain<Kind>::insert_before(CEntity* before, CEntity* e) {
  TChainLinks& links = e->_links[Kind];
  links.next = before;
  links.prev = before ? before->_links[Kind].prev : _last;
  if (links.prev)
    links.prev->_links[Kind].next = e;
  else
    _first = e;
  if (before)
    before->_links[Kind].prev = e;
  else
    _last = e;
  ++_size;
}

// Joins the two neighbours to each other, moving _first or _last when e stood at an end. Nothing
// checks that e is in this particular chain; calling it on an entity of another one would corrupt
// the ends and the size.
template <int Kind>
void TEntityChain<Kind>::remove(CEntity* e) {
  TChainLinks& links = e->_links[Kind];
  if (links.prev)
    links.prev->_links[Kind].next = links.next;
  else
    _first = links.next;
  if (links.next)
    links.next->_links[Kind].prev = links.prev;
  else
    _last = links.prev;
  // Clearing the links drops stale pointers to the former neighbours. Code that removes entities
  // while walking must fetch the next one first, since next(e) is nil from here on.
  links = {};
  --_size;
}

// Returns plain pointers without references; use snapshot where the entities must outlive changes
// to the tree.
template <int Kind>
std::vector<CEntity*> TEntityChain<Kind>::to_vector() const {
  std::vector<CEntity*> out;
  out.reserve(_size);
  for (CEntity* e = _first; e; e = next(e)) out.push_back(e);
  return out;
}

// Because the result holds references and its own order, entities can be moved or removed while a
// caller walks it, without disturbing the walk.
template <int Kind>
std::vector<com_ptr<CEntity>> snapshot(const TEntityChain<Kind>& chain) {
  std::vector<com_ptr<CEntity>> out;
  out.reserve(chain.size());
  for (CEntity* e = chain.first(); e; e = chain.next(e)) out.emplace_back(e);
  return out;
}

// The member bodies live in this source file, so other sources can link only against the
// instantiations named here. A new chain kind needs its own lines, and a slot in CEntity::_links.
template class TEntityChain<sibling_chain>;
template class TEntityChain<selection_chain>;
template std::vector<com_ptr<CEntity>> snapshot(const TSiblings&);
template std::vector<com_ptr<CEntity>> snapshot(const TSelectionChain&);

namespace {

// A live view of an entity's position or size.
class CVector3D : public platform::TInterfacedObject<host::IVector3D> {
 public:
  CVector3D(com_ptr<CEntity> entity, TWriteTarget target)
      : _entity(std::move(entity)), _target(target) {}

  HRESULT get_x(double* result) override { return get(0, get_x_slot, "get_x", result); }
  HRESULT set_x(double value) override { return set(0, set_x_slot, "set_x", value); }
  HRESULT get_y(double* result) override { return get(1, get_y_slot, "get_y", result); }
  HRESULT set_y(double value) override { return set(1, set_y_slot, "set_y", value); }
  HRESULT get_z(double* result) override { return get(2, get_z_slot, "get_z", result); }
  HRESULT set_z(double value) override { return set(2, set_z_slot, "set_z", value); }

 private:
  // The call is recorded before the result pointer is checked, so a call with a null pointer still
  // appears in the log. The vector is computed afresh on each read and thus follows any change to
  // the solids.
  HRESULT get(int axis, int operation, const char* name, double* result) {
    if (const HRESULT hr = _entity->enter("IVector3D", operation, name); hr != S_OK) return hr;
    if (!result) return E_POINTER;
    const lib::float3 v = _target == TWriteTarget::position ? _entity->position() : _entity->size();
    *result = v.items[axis];
    return S_OK;
  }
  HRESULT set(int axis, int operation, const char* name, double value) {
    if (const HRESULT hr = _entity->enter("IVector3D", operation, name); hr != S_OK) return hr;
    const bool ok = _target == TWriteTarget::position ? _entity->write_position(axis, value)
                                                      : _entity->write_size(axis, value);
    // Only a refused value is an error. A write that had nothing to move, such as a position on a
    // group without solids, still answers S_OK and is told apart by the changed field of its
    // record.
    return ok ? S_OK : E_INVALIDARG;
  }

  com_ptr<CEntity> _entity;
  TWriteTarget _target;
};

class CDimensionLocks : public platform::TInterfacedObject<host::IDimensionLocks> {
 public:
  explicit CDimensionLocks(com_ptr<CEntity> entity) : _entity(std::move(entity)) {}

  HRESULT set_lock_x(WordBool locked) override {
    return set(0, set_lock_x_slot, "set_lock_x", locked);
  }
  HRESULT set_lock_y(WordBool locked) override {
    return set(1, set_lock_y_slot, "set_lock_y", locked);
  }
  HRESULT set_lock_z(WordBool locked) override {
    return set(2, set_lock_z_slot, "set_lock_z", locked);
  }

 private:
  HRESULT set(int axis, int operation, const char* name, WordBool locked) {
    if (const HRESULT hr = _entity->enter("IDimensionLocks", operation, name); hr != S_OK)
      return hr;
    // Locks are only stored: write_position and write_size do not consult them but copy them into
    // the write record. The 16-bit value is kept as passed.
    _entity->write_lock(axis, locked);
    return S_OK;
  }

  com_ptr<CEntity> _entity;
};

class CPropertyList : public platform::TInterfacedObject<host::IPropertyList> {
 public:
  explicit CPropertyList(com_ptr<CEntity> entity) : _entity(std::move(entity)) {}

  HRESULT set_value(const WideString& key, const WideString& value) override {
    if (const HRESULT hr = _entity->enter("IPropertyList", set_value_slot, "set_value"); hr != S_OK)
      return hr;
    _entity->set_property(platform::from_wide(key), platform::from_wide(value));
    return S_OK;
  }

 private:
  com_ptr<CEntity> _entity;
};

// Walks a CEntityList that it keeps alive by reference, recording its calls in that list's log.
class CEntityEnumerator : public platform::TInterfacedObject<host::IEntityEnumerator> {
 public:
  explicit CEntityEnumerator(com_ptr<CEntityList> list) : _list(std::move(list)) {}

  HRESULT get_current(host::IEntity** result) override {
    if (const HRESULT hr =
            _list->calls().enter("IEntityEnumerator", get_current_slot, "get_current");
        hr != S_OK)
      return hr;
    if (!result) return E_POINTER;
    *result = nullptr;
    const auto& entities = _list->entities();
    if (_position == 0 || _position > entities.size()) return E_FAIL;
    *result = com_ptr<host::IEntity>(entities[_position - 1]->as_entity()).detach();
    return S_OK;
  }
  HRESULT move_next(WordBool* result) override {
    if (const HRESULT hr = _list->calls().enter("IEntityEnumerator", move_next_slot, "move_next");
        hr != S_OK)
      return hr;
    if (!result) return E_POINTER;
    // The position stops at n + 1, so further calls keep answering false. With two entities it
    // runs 0, 1, 2, 3, and the answers are true, true, false, false.
    if (_position <= _list->entities().size()) ++_position;
    *result = platform::to_word_bool(_position <= _list->entities().size());
    return S_OK;
  }

 private:
  com_ptr<CEntityList> _list;
  std::size_t _position = 0;  // 0 before the first entity, n at the n-th
};

// The same transformation m pre-multiplied by the change of one world axis x -> a + f * x.
void map_axis(lib::float4x4& m, int axis, double factor, double offset) {
  // Scaling comes before translation, so the offset itself is not scaled. The other two axes get
  // factor 1 and offset 0 and stay as they were.
  double s[3] = {1, 1, 1};
  double t[3] = {0, 0, 0};
  s[axis] = factor;
  t[axis] = offset;
  lib::scale(m, s[0], s[1], s[2]);
  lib::translate(m, t[0], t[1], t[2]);
}

}  // namespace

HRESULT CEntityList::get_item(std::int32_t index, host::IEntity** result) {
  if (const HRESULT hr = _calls->enter("IEntityList", get_item_slot, "get_item"); hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  *result = nullptr;
  // The list is a snapshot, so the valid indices, 0 to count - 1, do not change when entities
  // later move or are dissolved.
  if (index < 0 || static_cast<std::size_t>(index) >= _entities.size()) return E_INVALIDARG;
  *result =
      com_ptr<host::IEntity>(_entities[static_cast<std::size_t>(index)]->as_entity()).detach();
  return S_OK;
}

HRESULT CEntityList::get_count(std::int32_t* result) {
  if (const HRESULT hr = _calls->enter("IEntityList", get_count_slot, "get_count"); hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  *result = static_cast<std::int32_t>(_entities.size());
  return S_OK;
}

HRESULT CEntityList::get_enumerator(host::IEntityEnumerator** result) {
  if (const HRESULT hr = _calls->enter("IEntityList", get_enumerator_slot, "get_enumerator");
      hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  *result = platform::make_com<CEntityEnumerator>(com_ptr<CEntityList>(this)).detach();
  return S_OK;
}

// Returns this same iterator with its position untouched; a second call does not restart the walk.
com_ptr<lib::IIterator<host::INEntity>> CEntityIterator::getEnumerator() {
  if (_calls) _calls->enter("IIterator<INEntity>", getEnumerator_slot, "getEnumerator");
  return com_ptr<lib::IIterator<host::INEntity>>(this);
}

com_ptr<host::INEntity> CEntityIterator::get_current() {
  if (_calls) _calls->enter("IIterator<INEntity>", get_current_slot, "get_current");
  if (_position == 0 || _position > _entities.size()) return nullptr;
  return com_ptr<host::INEntity>(_entities[_position - 1]->as_nentity());
}

// Follows the same position rule as CEntityEnumerator::move_next. The log's answer is ignored here
// because the method has no HRESULT to pass a failure through.
bool CEntityIterator::moveNext() {
  if (_calls) _calls->enter("IIterator<INEntity>", moveNext_slot, "moveNext");
  if (_position <= _entities.size()) ++_position;
  return _position <= _entities.size();
}

CEntity::CEntity(CProject* project, std::size_t serial, TEntityKind kind)
    : _project(project), _serial(serial), _kind(kind) {}

// The cast from void* is valid because QueryInterface stores a CEntity pointer for self_iid, and
// for no other identifier. The pointer returned is borrowed, so the caller must hold its own
// reference while using it.
CEntity* CEntity::from(platform::IInterface* ref) {
  if (!ref) return nullptr;
  void* p = nullptr;
  if (ref->QueryInterface(self_iid, &p) != S_OK || !p) return nullptr;
  auto* e = static_cast<CEntity*>(p);
  // The caller's own reference keeps the object alive.
  e->Release();
  return e->_project ? e : nullptr;
}

// Each branch converts to the exact interface type before the pointer becomes void*, because the
// base interfaces lie at different addresses within the object. IInterface and IEntity both give
// the as_entity pointer, so asking for IInterface yields the same address every time, as COM
// identity requires.
HRESULT CEntity::QueryInterface(const platform::GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (iid == IInterface::iid || iid == host::IEntity::iid)
    *obj = as_entity();
  else if (iid == host::INEntity::iid)
    *obj = as_nentity();
  else if (iid == host::IGroup::iid && _kind == TEntityKind::group)
    *obj = static_cast<host::IGroup*>(this);
  else if (iid == host::IMaterialEntity::iid && is_solid())
    *obj = static_cast<host::IMaterialEntity*>(this);
  else if (iid == host::INSolid::iid && is_solid())
    *obj = static_cast<host::INSolid*>(this);
  else if (iid == self_iid)
    *obj = this;
  else
    return platform::E_NOINTERFACE;
  // Reached only when an interface was found; a refused query leaves the count alone and the
  // result null.
  AddRef();
  return S_OK;
}

// The order matters: the log is reached through the project, so a detached entity must be turned
// away first. The dissolved check comes last, so such calls are still logged, and a failure from
// the log takes precedence over E_FAIL.
HRESULT CEntity::enter(const char* interface, int operation, const char* name) {
  if (!_project) return E_UNEXPECTED;
  if (const HRESULT hr = _project->calls().enter(interface, operation, name); hr != S_OK) return hr;
  return _deleted ? E_FAIL : S_OK;
}

// For interface methods that return nothing: the call is logged if there is a project, and then
// proceeds whatever the log answered, even on a dissolved entity.
void CEntity::enter_plain(const char* interface, int operation, const char* name) {
  if (_project) _project->calls().enter(interface, operation, name);
}

HRESULT CEntity::get_name(WideString* result) {
  if (const HRESULT hr = enter("IEntity", get_name_slot, "get_name"); hr != S_OK) return hr;
  if (!result) return E_POINTER;
  *result = platform::to_wide(_name);
  return S_OK;
}

HRESULT CEntity::get_properties(host::IPropertyList** result) {
  if (const HRESULT hr = enter("IEntity", get_properties_slot, "get_properties"); hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  *result = platform::make_com<CPropertyList>(com_ptr<CEntity>(this)).detach();
  return S_OK;
}

HRESULT CEntity::set_name(const WideString& name) {
  if (const HRESULT hr = enter("IEntity", set_name_slot, "set_name"); hr != S_OK) return hr;
  _name = platform::from_wide(name);
  return S_OK;
}

HRESULT CEntity::set_article_flag(WordBool value) {
  if (const HRESULT hr = enter("IEntity", set_article_flag_slot, "set_article_flag"); hr != S_OK)
    return hr;
  // Stored without being reduced to true or false, so that an unusual value such as 1 remains
  // visible through article_flag().
  _article_flag = value;
  return S_OK;
}

// A nil parent means the top level. A non-nil reference that from cannot resolve is refused rather
// than treated as nil, otherwise a foreign object would silently send the entity to the top level.
// can_adopt is asked before anything moves, so a refusal leaves the tree unchanged.
HRESULT CEntity::set_parent(host::IEntity* parent) {
  if (const HRESULT hr = enter("IEntity", set_parent_slot, "set_parent"); hr != S_OK) return hr;
  CEntity* p = nullptr;
  if (parent) {
    p = from(parent);
    if (!p || p->_project != _project) return E_INVALIDARG;
  }
  if (!_project->can_adopt(p, this)) return E_INVALIDARG;
  // Already there: keeps its place among its siblings.
  if (p != _parent) _project->move(this, p);
  return S_OK;
}

HRESULT CEntity::get_position(host::IVector3D** result) {
  if (const HRESULT hr = enter("IEntity", get_position_slot, "get_position"); hr != S_OK) return hr;
  if (!result) return E_POINTER;
  *result = platform::make_com<CVector3D>(com_ptr<CEntity>(this), TWriteTarget::position).detach();
  return S_OK;
}

HRESULT CEntity::get_size(host::IVector3D** result) {
  if (const HRESULT hr = enter("IEntity", get_size_slot, "get_size"); hr != S_OK) return hr;
  if (!result) return E_POINTER;
  *result = platform::make_com<CVector3D>(com_ptr<CEntity>(this), TWriteTarget::size).detach();
  return S_OK;
}

HRESULT CEntity::set_group_flag(WordBool value) {
  if (const HRESULT hr = enter("IEntity", set_group_flag_slot, "set_group_flag"); hr != S_OK)
    return hr;
  _group_flag = value;
  return S_OK;
}

HRESULT CEntity::get_locks(host::IDimensionLocks** result) {
  if (const HRESULT hr = enter("IEntity", get_locks_slot, "get_locks"); hr != S_OK) return hr;
  if (!result) return E_POINTER;
  *result = platform::make_com<CDimensionLocks>(com_ptr<CEntity>(this)).detach();
  return S_OK;
}

// _project needs no check here, as enter has already failed if it is nil. Later changes to the
// group do not show in the list returned.
HRESULT CEntity::get_children(host::IEntityList** result) {
  if (const HRESULT hr = enter("IGroup", host::IGroup::get_children_slot, "get_children");
      hr != S_OK)
    return hr;
  if (!result) return E_POINTER;
  *result = platform::make_com<CEntityList>(_project->call_log(), snapshot(_children)).detach();
  return S_OK;
}

void CEntity::get_children(lib::IIterator<host::INEntity>** result) {
  enter_plain("INEntity", host::INEntity::get_children_slot, "get_children");
  if (!result) return;
  // A detached entity has no children, and no call log to record the walk in.
  *result = platform::make_com<CEntityIterator>(_project ? _project->call_log() : nullptr,
                                                snapshot(_children))
                .detach();
}

// Only clears the flag. The matrix already counts from set_transformation on, since the bounds
// read it directly.
void CEntity::apply_changes() {
  enter_plain("INSolid", apply_changes_slot, "apply_changes");
  _changes_pending = false;
}

void CEntity::get_texture_matrix(lib::float4x4* result) {
  enter_plain("INSolid", get_texture_matrix_slot, "get_texture_matrix");
  if (result) *result = _texture;
}

void CEntity::get_transformation(lib::float4x4* result) {
  enter_plain("INSolid", get_transformation_slot, "get_transformation");
  if (result) *result = _transformation;
}

void CEntity::set_texture_matrix(const lib::float4x4& matrix) {
  enter_plain("INSolid", set_texture_matrix_slot, "set_texture_matrix");
  _texture = matrix;
}

void CEntity::set_transformation(const lib::float4x4& matrix) {
  enter_plain("INSolid", set_transformation_slot, "set_transformation");
  _transformation = matrix;
  _changes_pending = true;
}

// Carries the box from the origin to _box_size through the solid's matrices; column 3 of the
// matrix holds the translation.
TBounds CEntity::own_bounds() const {
  TBounds b;
  if (!is_solid()) return b;
  // Each world coordinate of a box corner is a sum of independent terms, so the extreme
  // corners are found term by term: the same box as transforming all eight corners. A block's
  // geometry is the identity, so its box goes through its transformation alone.
  const lib::float4x4 m =
      _kind == TEntityKind::block ? _transformation : lib::multiply(_geometry, _transformation);
  for (int i = 0; i < 3; ++i) {
    double lo = m(i, 3);
    double hi = m(i, 3);
    for (int j = 0; j < 3; ++j) {
      // Each box axis adds either 0 or v to the coordinate, so negative terms can only lower the
      // minimum and positive ones only raise the maximum. With translation 2 and terms -0.5 and
      // 0.3, the range is 1.5 to 2.3.
      const double v = m(i, j) * _box_size.items[j];
      if (v < 0)
        lo += v;
      else
        hi += v;
    }
    b.min.items[i] = lo;
    b.max.items[i] = hi;
  }
  // A solid counts as non-empty even when its box size is zero: it contributes a point or a flat
  // box and therefore has a position.
  b.empty = false;
  return b;
}

// Nothing is cached, so each call walks the subtree again; a loop that reads several components
// pays for the walk every time.
TBounds CEntity::bounds() const {
  TBounds b;
  for (const CEntity* s : solids_below()) b.add(s->own_bounds());
  return b;
}

std::vector<CEntity*> CEntity::solids_below() const {
  std::vector<CEntity*> solids;
  // Depth first without recursion: trees can be as deep as the plug-in makes them.
  std::vector<const CEntity*> stack{this};
  while (!stack.empty()) {
    const CEntity* e = stack.back();
    stack.pop_back();
    if (e->is_solid()) {
      solids.push_back(const_cast<CEntity*>(e));
      continue;
    }
    // Children are pushed from last to first so that the first is popped first, which gives tree
    // order. Solids never reach this line, so nothing is looked for beneath them.
    for (CEntity* c = e->_children.last(); c; c = c->_links[sibling_chain].prev) stack.push_back(c);
  }
  return solids;
}

lib::float3 CEntity::position() const {
  const TBounds b = bounds();
  if (b.empty) return lib::make_float3(0);
  const lib::float3 origin = _project ? _project->origin : lib::make_float3(0);
  return b.min - origin;
}

lib::float3 CEntity::size() const { return bounds().extent(); }

// Refused and ineffective writes are recorded too, which makes the list a full account of what was
// attempted through write_position and write_size.
void CEntity::record_write(TWriteTarget target, int axis, double value, bool changed) {
  _writes.push_back(
      {target, axis, value, {_locks[0] != 0, _locks[1] != 0, _locks[2] != 0}, changed});
}

bool CEntity::write_position(int axis, double value) {
  if (!std::isfinite(value)) {
    record_write(TWriteTarget::position, axis, value, false);
    return false;
  }
  const TBounds b = bounds();
  if (b.empty) {
    record_write(TWriteTarget::position, axis, value, false);
    return true;
  }
  const double origin = _project ? _project->origin.items[axis] : 0.0;
  // The written value is relative to the project origin, the box is in world coordinates. With
  // origin 1, value 0.5 and a box minimum of 1.2, the shift is 0.3. All solids below get the same
  // shift, so their arrangement is preserved.
  const double shift = (value + origin) - b.min.items[axis];
  for (CEntity* s : solids_below()) map_axis(s->_transformation, axis, 1.0, shift);
  record_write(TWriteTarget::position, axis, value, true);
  return true;
}

bool CEntity::write_size(int axis, double value) {
  if (!std::isfinite(value) || value < 0) {
    record_write(TWriteTarget::size, axis, value, false);
    return false;
  }
  // This must precede the scaling below: a box of zero thickness has no extent to divide by, so
  // the first size given to a new solid goes into the box itself.
  if (is_solid() && _box_size.items[axis] == 0) {
    _box_size.items[axis] = value;
    record_write(TWriteTarget::size, axis, value, true);
    return true;
  }
  const TBounds b = bounds();
  const double lo = b.min.items[axis];
  const double extent = b.max.items[axis] - lo;
  // Nothing to scale: no solid below, or all of them flat on this axis.
  if (b.empty || !(extent > 0)) {
    record_write(TWriteTarget::size, axis, value, false);
    return true;
  }
  // The offset keeps the box's minimum in place. For a box from 2 to 5 and a new size of 6, the
  // factor is 2 and the offset 2 - 2 * 2 = -2, so 2 stays at 2 and 5 goes to 8.
  const double factor = value / extent;
  for (CEntity* s : solids_below()) map_axis(s->_transformation, axis, factor, lo - factor * lo);
  record_write(TWriteTarget::size, axis, value, true);
  return true;
}

// Clears this entity's own links without patching its neighbours, so it suits only a teardown in
// which the whole tree is let go; to take out a single entity, use the chains' remove. Name,
// properties, matrices and recorded writes stay readable.
void CEntity::detach_from_project() {
  _project = nullptr;
  _parent = nullptr;
  _links[sibling_chain] = {};
  _links[selection_chain] = {};
  _children = {};
  _selected = false;
}

}  // namespace simhost
