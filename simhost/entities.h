// The simulated host's entities: groups, blocks, solids loaded from model files and article
// entities. One class stands for all four; the interfaces an entity answers depend on its kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/T7_TLB.h"
#include "host/hapi.structure.h"
#include "lib/math.vector.h"
#include "platform/com.h"
#include "simhost/calls.h"

namespace simhost {

// A bad argument of a host call (a foreign entity, a parent that would make a cycle, a size
// that cannot be).
inline constexpr platform::HRESULT E_INVALIDARG = static_cast<platform::HRESULT>(0x80070057u);

class CEntity;
class CProject;

enum class TEntityKind {
  group,    // made by the project, by grouping, or read from a model file
  block,    // made by the project with a block kind
  solid,    // read from a model file
  article,  // made by the project
};

// "group", "block", "solid", "article".
const char* kind_name(TEntityKind kind);

// An axis-aligned box in world metres; empty when no solid contributed to it.
struct TBounds {
  lib::float3 min = lib::make_float3(0);
  lib::float3 max = lib::make_float3(0);
  bool empty = true;

  void add(const TBounds& other);
  lib::float3 extent() const { return empty ? lib::make_float3(0) : max - min; }
};

enum class TWriteTarget { position, size };

// One component of a position or size written through IVector3D, with the entity's locks at
// that moment, so a test can tell what was written while locked.
struct TEntityWrite {
  TWriteTarget target;
  int axis;  // 0 x, 1 y, 2 z
  double value;
  std::array<bool, 3> locks;
  bool changed;  // false when it moved nothing: no solid below, a flat extent, a refused value
};

// Keys to text values in the order the keys were first set.
class TPropertyList {
 public:
  void set(std::string key, std::string value);
  std::optional<std::string_view> get(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& items() const { return _items; }

 private:
  std::vector<std::pair<std::string, std::string>> _items;
  std::unordered_map<std::string, std::size_t> _index;
};

// Where an entity sits in one of the two orders that hold it: among its siblings (its parent's
// children, or the project's top level) and in the selection.
struct TChainLinks {
  CEntity* prev = nullptr;
  CEntity* next = nullptr;
};

enum TChainKind { sibling_chain = 0, selection_chain = 1 };

// An ordered list of entities threaded through the entities themselves: insertion and removal
// anywhere are O(1), so moving thousands of entities never shifts arrays.
template <int Kind>
class TEntityChain {
 public:
  CEntity* first() const { return _first; }
  CEntity* last() const { return _last; }
  std::size_t size() const { return _size; }
  bool empty() const { return _size == 0; }
  static CEntity* next(const CEntity* e);

  void push_back(CEntity* e) { insert_before(nullptr, e); }
  // e must not be in this kind of chain; nil `before` appends.
  void insert_before(CEntity* before, CEntity* e);
  // e must be in this chain.
  void remove(CEntity* e);
  std::vector<CEntity*> to_vector() const;

 private:
  CEntity* _first = nullptr;
  CEntity* _last = nullptr;
  std::size_t _size = 0;
};

using TSiblings = TEntityChain<sibling_chain>;
using TSelectionChain = TEntityChain<selection_chain>;

class CEntity : public platform::TInterfacedObject<host::IGroup, host::IMaterialEntity,
                                                   host::INEntity, host::INSolid> {
 public:
  // Asked only by the host itself: answers the CEntity behind an interface reference.
  static constexpr platform::GUID self_iid{"{3663FEFF-6DEA-4FF7-AE56-6D828F316B6D}"};

  CEntity(CProject* project, std::size_t serial, TEntityKind kind);

  // The entity behind ref when it is one of this host's entities and its project still
  // exists (it may be dissolved); nil for nil, foreign objects and detached entities.
  static CEntity* from(platform::IInterface* ref);

  // IInterface: IEntity and INEntity always, IGroup for groups, IMaterialEntity and INSolid for
  // blocks and solids.
  platform::HRESULT QueryInterface(const platform::GUID& iid, void** obj) override;

  // IEntity
  platform::HRESULT get_name(platform::WideString* result) override;
  platform::HRESULT get_properties(host::IPropertyList** result) override;
  platform::HRESULT set_name(const platform::WideString& name) override;
  platform::HRESULT set_article_flag(platform::WordBool value) override;
  platform::HRESULT set_parent(host::IEntity* parent) override;
  platform::HRESULT get_position(host::IVector3D** result) override;
  platform::HRESULT get_size(host::IVector3D** result) override;
  platform::HRESULT set_group_flag(platform::WordBool value) override;
  platform::HRESULT get_locks(host::IDimensionLocks** result) override;
  // IGroup
  platform::HRESULT get_children(host::IEntityList** result) override;
  // INEntity
  void get_children(lib::IIterator<host::INEntity>** result) override;
  // INSolid
  void apply_changes() override;
  void get_texture_matrix(lib::float4x4* result) override;
  void get_transformation(lib::float4x4* result) override;
  void set_texture_matrix(const lib::float4x4& matrix) override;
  void set_transformation(const lib::float4x4& matrix) override;

  // What tests and the dump see.
  TEntityKind kind() const { return _kind; }
  bool is_solid() const { return _kind == TEntityKind::block || _kind == TEntityKind::solid; }
  std::size_t serial() const { return _serial; }  // creation order in the project, from 0
  const std::string& name() const { return _name; }
  // The 16-bit values as the plug-in passed them (true is -1); 0 when never set.
  platform::WordBool group_flag() const { return _group_flag; }
  platform::WordBool article_flag() const { return _article_flag; }
  const std::array<platform::WordBool, 3>& lock_values() const { return _locks; }
  bool locked(int axis) const { return _locks[static_cast<std::size_t>(axis)] != 0; }
  std::int32_t block_kind() const { return _block_kind; }
  const TPropertyList& properties() const { return _properties; }
  std::optional<std::string_view> property(std::string_view key) const {
    return _properties.get(key);
  }
  const std::vector<TEntityWrite>& writes() const { return _writes; }
  // Nil at the top level.
  CEntity* parent() const { return _parent; }
  const TSiblings& children_chain() const { return _children; }
  std::vector<CEntity*> children() const { return _children.to_vector(); }
  bool selected() const { return _selected; }
  // Dissolved: gone from the project; every safecall on it fails.
  bool deleted() const { return _deleted; }
  // Solids only: the box from (0, 0, 0) to box_size in the geometry's own axes; the geometry
  // matrix that carries it into the solid's own coordinates (the identity for a block, the
  // model's place of the geometry for a loaded solid); the transformation that places the
  // solid, in metres; the texture matrix; whether a transformation was set without
  // apply_changes after it.
  const lib::float3& box_size() const { return _box_size; }
  const lib::float4x4& geometry() const { return _geometry; }
  const lib::float4x4& transformation() const { return _transformation; }
  const lib::float4x4& texture_matrix() const { return _texture; }
  bool changes_pending() const { return _changes_pending; }

  // The box of the solids at or below the entity; position = its minimum minus the project
  // origin, size = its extent, (0, 0, 0) both when no solid lies below.
  TBounds bounds() const;
  // The bounds of the solid's eight box corners carried through its geometry and its
  // transformation; empty for other kinds.
  TBounds own_bounds() const;
  lib::float3 position() const;
  lib::float3 size() const;
  // The solids at or below the entity, in tree order.
  std::vector<CEntity*> solids_below() const;

  // The geometry rules of a written component; both record the write, and answer false
  // (nothing changes) for a value that cannot be: not finite, or a negative size. A size
  // written to a solid whose box is empty on that axis of its own sets the box there, along
  // its geometry's axis; any other scales the solids below along the world axis about their
  // box's minimum.
  bool write_position(int axis, double value);
  bool write_size(int axis, double value);
  void write_lock(int axis, platform::WordBool value) {
    _locks[static_cast<std::size_t>(axis)] = value;
  }
  void set_property(std::string key, std::string value) {
    _properties.set(std::move(key), std::move(value));
  }
  void rename(std::string name) { _name = std::move(name); }
  void place(const lib::float3& box_size, const lib::float4x4& transformation) {
    _box_size = box_size;
    _transformation = transformation;
  }
  // A loaded solid's geometry where its model puts it; the transformation stays as made, the
  // identity, so resetting it loses nothing.
  void set_geometry(const lib::float3& box_size, const lib::float4x4& geometry) {
    _box_size = box_size;
    _geometry = geometry;
  }
  void set_block_kind(std::int32_t kind) { _block_kind = kind; }

  // Its interfaces as the host hands them out (not counted).
  host::IEntity* as_entity() { return static_cast<host::IGroup*>(this); }
  host::INEntity* as_nentity() { return this; }

  // Nil once the project is gone.
  CProject* project() const { return _project; }
  // Records a safecall on the entity or one of its views and says whether to go on: S_OK, or
  // the failure to give (a test's failure, E_FAIL for a dissolved entity, E_UNEXPECTED when
  // the project is gone).
  platform::HRESULT enter(const char* interface, int operation, const char* name);
  // The project is going: the entity stays a valid object, but out of any tree, and its
  // safecalls fail.
  void detach_from_project();

 private:
  friend class CProject;
  friend class CSelection;
  friend class TEntityChain<sibling_chain>;
  friend class TEntityChain<selection_chain>;

  void enter_plain(const char* interface, int operation, const char* name);
  void record_write(TWriteTarget target, int axis, double value, bool changed);

  CProject* _project;
  std::size_t _serial;
  TEntityKind _kind;
  std::int32_t _block_kind = 0;
  std::string _name;
  platform::WordBool _group_flag = 0;
  platform::WordBool _article_flag = 0;
  std::array<platform::WordBool, 3> _locks{};
  TPropertyList _properties;
  std::vector<TEntityWrite> _writes;

  CEntity* _parent = nullptr;
  TChainLinks _links[2];
  TSiblings _children;
  bool _selected = false;
  bool _deleted = false;

  lib::float3 _box_size = lib::make_float3(0);
  lib::float4x4 _geometry;
  lib::float4x4 _transformation;
  lib::float4x4 _texture;
  bool _changes_pending = false;
};

template <int Kind>
CEntity* TEntityChain<Kind>::next(const CEntity* e) {
  return e->_links[Kind].next;
}

// A snapshot of entities as the type library hands it out: the selection, a group's children.
class CEntityList : public platform::TInterfacedObject<host::IEntityList> {
 public:
  CEntityList(CallLogPtr calls, std::vector<platform::com_ptr<CEntity>> entities)
      : _calls(std::move(calls)), _entities(std::move(entities)) {}

  platform::HRESULT get_item(std::int32_t index, host::IEntity** result) override;
  platform::HRESULT get_count(std::int32_t* result) override;
  platform::HRESULT get_enumerator(host::IEntityEnumerator** result) override;

  const std::vector<platform::com_ptr<CEntity>>& entities() const { return _entities; }
  CallLog& calls() const { return *_calls; }

 private:
  CallLogPtr _calls;
  std::vector<platform::com_ptr<CEntity>> _entities;
};

// The same snapshot as the plug-in API's iterator; nil calls: nothing recorded.
class CEntityIterator : public platform::TInterfacedObject<lib::IIterator<host::INEntity>> {
 public:
  CEntityIterator(CallLogPtr calls, std::vector<platform::com_ptr<CEntity>> entities)
      : _calls(std::move(calls)), _entities(std::move(entities)) {}

  platform::com_ptr<lib::IIterator<host::INEntity>> getEnumerator() override;
  // Nil before the first and after the last entity.
  platform::com_ptr<host::INEntity> get_current() override;
  bool moveNext() override;

 private:
  CallLogPtr _calls;
  std::vector<platform::com_ptr<CEntity>> _entities;
  std::size_t _position = 0;  // 0 before the first entity, n at the n-th
};

// Counted references to the entities of a chain, in its order.
template <int Kind>
std::vector<platform::com_ptr<CEntity>> snapshot(const TEntityChain<Kind>& chain);

}  // namespace simhost
