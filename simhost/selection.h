// The project's selection: one ordered list of entities, seen through the type library's
// ISelection and the plug-in API's INSelection, with an update lock that counts its depth.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "host/hapi.structure.h"
#include "platform/com.h"
#include "simhost/entities.h"

namespace simhost {

class CSelection
    : public platform::TInterfacedObject<host::ISelection, host::INSelection, host::INUpdateLock> {
 public:
  explicit CSelection(CProject* project) : _project(project) {}

  // ISelection
  platform::HRESULT clear() override;
  platform::HRESULT add(host::IEntity* entity) override;
  // A new group holding the selected entities, in selection order, where the first of them
  // was (above any selected ancestor of it); it becomes the only selected entity. With
  // nothing selected the group is empty and at the end of the top level.
  platform::HRESULT group() override;
  // Every group selected when the call begins is dissolved, its children selected in its
  // place; other selected entities stay selected.
  platform::HRESULT ungroup() override;
  // The model file's entities join the top level and become the selection; a file that does
  // not read fails the call and changes nothing.
  platform::HRESULT load_file(const platform::WideString& path) override;
  platform::HRESULT get_entities(host::IEntityList** result) override;
  // INSelection
  void get_entities(lib::IIterator<host::INEntity>** result) override;
  void deselect_all() override;
  void select(host::INEntity* entity) override;
  // INUpdateLock
  void begin_update() override;
  void end_update() override;

  // What tests and the dump see.
  std::vector<CEntity*> entities() const { return _chain.to_vector(); }
  const TSelectionChain& chain() const { return _chain; }
  std::size_t size() const { return _chain.size(); }
  // Open update brackets; 0 when every begin_update had its end_update.
  int update_depth() const { return _depth; }
  int update_brackets() const { return _brackets; }  // begin_update calls
  int deepest_update() const { return _deepest; }
  int unmatched_end_updates() const { return _unmatched_ends; }  // end_update at depth 0
  // Why the last failed load_file failed; empty after a good one.
  const std::string& load_error() const { return _load_error; }

  // The host's own operations; the entities are live entities of the project.
  void clear_all();
  void insert(CEntity* e, CEntity* before = nullptr);  // an already selected one stays put
  void remove(CEntity* e);
  CEntity* group_selected();
  void dissolve_selected_groups();
  void select_only(const std::vector<CEntity*>& entities);

  // The project is going.
  void detach_from_project();

 private:
  CallLog* calls() const;
  // Records a safecall; S_OK, the failure a test asked for, or E_UNEXPECTED without a project.
  platform::HRESULT enter(const char* interface, int operation, const char* name);

  CProject* _project;
  TSelectionChain _chain;
  int _depth = 0;
  int _brackets = 0;
  int _deepest = 0;
  int _unmatched_ends = 0;
  std::string _load_error;
};

}  // namespace simhost
