// The simulated host's one project: it makes entities, holds them in a tree of top-level
// entities and group children, and answers its origin, centre point and selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/T7_TLB.h"
#include "host/hapi.structure.h"
#include "lib/math.vector.h"
#include "platform/com.h"
#include "simhost/calls.h"
#include "simhost/entities.h"
#include "simhost/meb.h"

namespace simhost {

class CSelection;

class CProject
    : public platform::TInterfacedObject<host::IProject, host::INProject, host::INCenterSource> {
 public:
  explicit CProject(CallLogPtr calls);
  ~CProject() override;

  // IProject
  platform::HRESULT get_selection(host::ISelection** result) override;
  platform::HRESULT new_block(std::int32_t kind, host::IEntity** result) override;
  platform::HRESULT new_group(host::IEntity** result) override;
  platform::HRESULT new_article(host::IEntity** result) override;
  // INProject
  void get_origin(lib::float3* result) override;
  void get_selection(host::INSelection** result) override;
  void get_center_source(host::INCenterSource** result) override;
  // INCenterSource: the project answers it itself.
  void get_center_point(lib::float3* result) override;

  // Configuration, in metres.
  lib::float3 origin = lib::make_float3(0);
  lib::float3 center_point = lib::make_float3(0);

  // What tests and the dump see.
  CSelection& selection() const { return *_selection; }
  const TSiblings& top_level_chain() const { return _top_level; }
  std::vector<CEntity*> top_level() const { return _top_level.to_vector(); }
  // Every entity ever made, dissolved ones included, by serial number.
  const std::vector<platform::com_ptr<CEntity>>& all_entities() const { return _all; }
  // The entities in the tree (not dissolved).
  std::size_t entity_count() const { return _all.size() - _dissolved; }
  // The first entity of that name in tree order (depth first, parents before children); nil
  // when none.
  CEntity* find(std::string_view name) const;
  CallLog& calls() const { return *_calls; }
  const CallLogPtr& call_log() const { return _calls; }

  // The host's own operations on the tree.
  // A new entity at the end of the top level.
  CEntity* create(TEntityKind kind);
  // Whether e may become a child of parent (nil: the top level): parent is a live group that
  // is neither e nor below it.
  bool can_adopt(const CEntity* parent, const CEntity* e) const;
  // Moves e under parent (nil: the top level), before `before` (a child of parent; nil: at the
  // end). The caller has checked can_adopt.
  void move(CEntity* e, CEntity* parent, CEntity* before = nullptr);
  // The group's children take its place among its siblings, in their order, and are selected
  // in its place when it was selected; the group leaves the tree.
  void dissolve(CEntity* group);
  // The model's entities at the end of the top level; its top-level entities, in file order.
  std::vector<CEntity*> add_model(const TMebModel& model);

 private:
  TSiblings& siblings_of(CEntity* parent) { return parent ? parent->_children : _top_level; }
  CEntity* add_node(const TMebNode& node, CEntity* parent);

  CallLogPtr _calls;
  std::vector<platform::com_ptr<CEntity>> _all;
  TSiblings _top_level;
  std::size_t _dissolved = 0;
  platform::com_ptr<CSelection> _selection;
};

}  // namespace simhost
