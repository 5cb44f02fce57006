// The host application's type library: the application, its projects, selections, entity
// lists, vectors, locks and properties, the entity interfaces asked for by identifier, and the
// main window and plug-in list it hands out. Every operation is safecall: it returns an
// HRESULT and gives its result through a last out parameter.
// Here and in the hapi.* headers, a named operation's <name>_slot is the one place its slot
// number is written; the simulated host's call records and the tests use it.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace host {

using platform::E_NOTIMPL;
using platform::GUID;
using platform::HRESULT;
using platform::IInterface;
using platform::WideString;
using platform::WordBool;

struct IProject;
struct ISelection;
struct IEntity;
struct IEntityList;
struct IEntityEnumerator;
struct IMainWindow;
struct IPluginList;
struct IPluginEntry;

// The host application, first generation.
struct IApplication1 : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{CB4AF0E4-71A9-47D4-8277-3FF69114C57F}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  virtual HRESULT placeholder_4() { return E_NOTIMPL; }
  virtual HRESULT placeholder_5() { return E_NOTIMPL; }
  virtual HRESULT placeholder_6() { return E_NOTIMPL; }
  virtual HRESULT placeholder_7() { return E_NOTIMPL; }
  // Shows a message box with the text and message-box flags; out the button pressed
  static constexpr int message_box_slot = 8;
  virtual HRESULT message_box(const WideString& text, std::int32_t flags, std::int32_t* result) = 0;
  virtual HRESULT placeholder_9() { return E_NOTIMPL; }
  virtual HRESULT placeholder_10() { return E_NOTIMPL; }
  // Out the project in which entities are made
  static constexpr int get_project_slot = 11;
  virtual HRESULT get_project(IProject** result) = 0;
  // Out the host's main window
  static constexpr int get_main_window_slot = 12;
  virtual HRESULT get_main_window(IMainWindow** result) = 0;
  virtual HRESULT placeholder_13() { return E_NOTIMPL; }
  virtual HRESULT placeholder_14() { return E_NOTIMPL; }
  virtual HRESULT placeholder_15() { return E_NOTIMPL; }
  virtual HRESULT placeholder_16() { return E_NOTIMPL; }
  virtual HRESULT placeholder_17() { return E_NOTIMPL; }
};

// The host application, second generation.
struct IApplication2 : IApplication1 {
  using parent = IApplication1;
  static constexpr GUID iid{"{9692391B-CCB6-4EFF-A090-59378807D498}"};
  // Out the list of loaded plug-ins
  static constexpr int get_plugin_list_slot = 18;
  virtual HRESULT get_plugin_list(IPluginList** result) = 0;
};

// The host application as the plug-in receives it.
struct IApplication : IApplication2 {
  using parent = IApplication2;
  static constexpr GUID iid{"{58FF9736-001F-427D-BFF1-36D030505BCD}"};
  // Out the current project; it answers INProject
  static constexpr int get_current_project_slot = 19;
  virtual HRESULT get_current_project(IInterface** result) = 0;
};

// A project, first generation.
struct IProject1 : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{EB309B01-B8B4-479E-B6B0-B34A8FA25889}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  virtual HRESULT placeholder_4() { return E_NOTIMPL; }
  virtual HRESULT placeholder_5() { return E_NOTIMPL; }
  virtual HRESULT placeholder_6() { return E_NOTIMPL; }
  virtual HRESULT placeholder_7() { return E_NOTIMPL; }
  virtual HRESULT placeholder_8() { return E_NOTIMPL; }
  virtual HRESULT placeholder_9() { return E_NOTIMPL; }
  virtual HRESULT placeholder_10() { return E_NOTIMPL; }
  virtual HRESULT placeholder_11() { return E_NOTIMPL; }
  virtual HRESULT placeholder_12() { return E_NOTIMPL; }
  virtual HRESULT placeholder_13() { return E_NOTIMPL; }
  virtual HRESULT placeholder_14() { return E_NOTIMPL; }
  virtual HRESULT placeholder_15() { return E_NOTIMPL; }
  virtual HRESULT placeholder_16() { return E_NOTIMPL; }
  // Out the project's selection
  static constexpr int get_selection_slot = 17;
  virtual HRESULT get_selection(ISelection** result) = 0;
  virtual HRESULT placeholder_18() { return E_NOTIMPL; }
  virtual HRESULT placeholder_19() { return E_NOTIMPL; }
  virtual HRESULT placeholder_20() { return E_NOTIMPL; }
  virtual HRESULT placeholder_21() { return E_NOTIMPL; }
  virtual HRESULT placeholder_22() { return E_NOTIMPL; }
  virtual HRESULT placeholder_23() { return E_NOTIMPL; }
  virtual HRESULT placeholder_24() { return E_NOTIMPL; }
  virtual HRESULT placeholder_25() { return E_NOTIMPL; }
  virtual HRESULT placeholder_26() { return E_NOTIMPL; }
};

// A project, second generation.
struct IProject2 : IProject1 {
  using parent = IProject1;
  static constexpr GUID iid{"{C3DC41FC-E9FA-42C8-B3AE-5A5A6BCB9C7E}"};
  virtual HRESULT placeholder_27() { return E_NOTIMPL; }
  virtual HRESULT placeholder_28() { return E_NOTIMPL; }
  // Out a new block entity of the kind (2 for the plug-in's parts)
  static constexpr int new_block_slot = 29;
  virtual HRESULT new_block(std::int32_t kind, IEntity** result) = 0;
  // Out a new, empty group entity
  static constexpr int new_group_slot = 30;
  virtual HRESULT new_group(IEntity** result) = 0;
  virtual HRESULT placeholder_31() { return E_NOTIMPL; }
};

// A project, third generation.
struct IProject3 : IProject2 {
  using parent = IProject2;
  static constexpr GUID iid{"{DBC4C792-9835-4714-9B95-06E83DA64D5D}"};
  // Out a new article entity
  static constexpr int new_article_slot = 32;
  virtual HRESULT new_article(IEntity** result) = 0;
};

// A project.
struct IProject : IProject3 {
  using parent = IProject3;
  static constexpr GUID iid{"{0BD68E8F-B4AF-4CA3-A9DF-A641B5F8880F}"};
  virtual HRESULT placeholder_33() { return E_NOTIMPL; }
  virtual HRESULT placeholder_34() { return E_NOTIMPL; }
};

// A project's selection, first generation.
struct ISelection1 : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{B5E147C9-8625-4AA4-9EAE-2572BD46D564}"};
  // The selection becomes empty
  static constexpr int clear_slot = 3;
  virtual HRESULT clear() = 0;
  // Adds the entity to the selection
  static constexpr int add_slot = 4;
  virtual HRESULT add(IEntity* entity) = 0;
  virtual HRESULT placeholder_5() { return E_NOTIMPL; }
  // The selected entities become the children of one new group, then the first selected entity
  static constexpr int group_slot = 6;
  virtual HRESULT group() = 0;
  // Every selected group is dissolved, its children selected in its place
  static constexpr int ungroup_slot = 7;
  virtual HRESULT ungroup() = 0;
  virtual HRESULT placeholder_8() { return E_NOTIMPL; }
  virtual HRESULT placeholder_9() { return E_NOTIMPL; }
  virtual HRESULT placeholder_10() { return E_NOTIMPL; }
  // Loads a model file into the project; its entities become the selection
  static constexpr int load_file_slot = 11;
  virtual HRESULT load_file(const WideString& path) = 0;
  virtual HRESULT placeholder_12() { return E_NOTIMPL; }
  virtual HRESULT placeholder_13() { return E_NOTIMPL; }
  virtual HRESULT placeholder_14() { return E_NOTIMPL; }
  // Out the selected entities
  static constexpr int get_entities_slot = 15;
  virtual HRESULT get_entities(IEntityList** result) = 0;
};

// A project's selection.
struct ISelection : ISelection1 {
  using parent = ISelection1;
  static constexpr GUID iid{"{A4788786-22BF-456D-B5F1-0E86475EF8D3}"};
  virtual HRESULT placeholder_16() { return E_NOTIMPL; }
  virtual HRESULT placeholder_17() { return E_NOTIMPL; }
};

// A list of entities, first generation.
struct IEntityList1 : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{4E29E095-635C-4425-AA0F-A3E7DB324248}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  // Out the entity at the index
  static constexpr int get_item_slot = 4;
  virtual HRESULT get_item(std::int32_t index, IEntity** result) = 0;
  // Out the number of entities
  static constexpr int get_count_slot = 5;
  virtual HRESULT get_count(std::int32_t* result) = 0;
};

// A list of entities.
struct IEntityList : IEntityList1 {
  using parent = IEntityList1;
  static constexpr GUID iid{"{E7E71421-7969-4B60-9776-1D3E3717250C}"};
  // Out an enumerator standing before the first entity
  static constexpr int get_enumerator_slot = 6;
  virtual HRESULT get_enumerator(IEntityEnumerator** result) = 0;
};

// Walks an IEntityList.
struct IEntityEnumerator : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{765B68E7-8176-4023-8EF3-EC06DDD0FFC1}"};
  // Out the entity at the current position
  static constexpr int get_current_slot = 3;
  virtual HRESULT get_current(IEntity** result) = 0;
  // Advances; out true while there is a next entity
  static constexpr int move_next_slot = 4;
  virtual HRESULT move_next(WordBool* result) = 0;
};

// A live view of an entity's position or size in metres: writing a component changes the entity.
struct IVector3D : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{F82656A0-1376-4C40-89B0-B278CB93604A}"};
  static constexpr int get_x_slot = 3;
  virtual HRESULT get_x(double* result) = 0;
  static constexpr int set_x_slot = 4;
  virtual HRESULT set_x(double value) = 0;
  static constexpr int get_y_slot = 5;
  virtual HRESULT get_y(double* result) = 0;
  static constexpr int set_y_slot = 6;
  virtual HRESULT set_y(double value) = 0;
  static constexpr int get_z_slot = 7;
  virtual HRESULT get_z(double* result) = 0;
  static constexpr int set_z_slot = 8;
  virtual HRESULT set_z(double value) = 0;
};

// An entity's dimension locks.
struct IDimensionLocks : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{4E5B5306-AE6E-41D7-9C85-9608B71DE160}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  static constexpr int set_lock_x_slot = 4;
  virtual HRESULT set_lock_x(WordBool locked) = 0;
  virtual HRESULT placeholder_5() { return E_NOTIMPL; }
  static constexpr int set_lock_y_slot = 6;
  virtual HRESULT set_lock_y(WordBool locked) = 0;
  virtual HRESULT placeholder_7() { return E_NOTIMPL; }
  static constexpr int set_lock_z_slot = 8;
  virtual HRESULT set_lock_z(WordBool locked) = 0;
};

// An entity's properties, keys to text values.
struct IPropertyList : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{7EABCDA2-E5C9-48FA-A2E0-45D4391CA899}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  virtual HRESULT placeholder_4() { return E_NOTIMPL; }
  // Sets the property, adding it when missing
  static constexpr int set_value_slot = 5;
  virtual HRESULT set_value(const WideString& key, const WideString& value) = 0;
  virtual HRESULT placeholder_6() { return E_NOTIMPL; }
  virtual HRESULT placeholder_7() { return E_NOTIMPL; }
  virtual HRESULT placeholder_8() { return E_NOTIMPL; }
};

// An entity of a project, asked for by its identifier.
struct IEntity : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{DC7000AF-B69B-4F49-97F5-82A2070249DE}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  static constexpr int get_name_slot = 4;
  virtual HRESULT get_name(WideString* result) = 0;
  virtual HRESULT placeholder_5() { return E_NOTIMPL; }
  virtual HRESULT placeholder_6() { return E_NOTIMPL; }
  virtual HRESULT placeholder_7() { return E_NOTIMPL; }
  virtual HRESULT placeholder_8() { return E_NOTIMPL; }
  virtual HRESULT placeholder_9() { return E_NOTIMPL; }
  virtual HRESULT placeholder_10() { return E_NOTIMPL; }
  virtual HRESULT placeholder_11() { return E_NOTIMPL; }
  static constexpr int get_properties_slot = 12;
  virtual HRESULT get_properties(IPropertyList** result) = 0;
  virtual HRESULT placeholder_13() { return E_NOTIMPL; }
  virtual HRESULT placeholder_14() { return E_NOTIMPL; }
  virtual HRESULT placeholder_15() { return E_NOTIMPL; }
  static constexpr int set_name_slot = 16;
  virtual HRESULT set_name(const WideString& name) = 0;
  virtual HRESULT placeholder_17() { return E_NOTIMPL; }
  virtual HRESULT placeholder_18() { return E_NOTIMPL; }
  // The flag that every article entity gets
  static constexpr int set_article_flag_slot = 19;
  virtual HRESULT set_article_flag(WordBool value) = 0;
  virtual HRESULT placeholder_20() { return E_NOTIMPL; }
  virtual HRESULT placeholder_21() { return E_NOTIMPL; }
  virtual HRESULT placeholder_22() { return E_NOTIMPL; }
  virtual HRESULT placeholder_23() { return E_NOTIMPL; }
  virtual HRESULT placeholder_24() { return E_NOTIMPL; }
  // Makes the entity a child of parent
  static constexpr int set_parent_slot = 25;
  virtual HRESULT set_parent(IEntity* parent) = 0;
  virtual HRESULT placeholder_26() { return E_NOTIMPL; }
  virtual HRESULT placeholder_27() { return E_NOTIMPL; }
  virtual HRESULT placeholder_28() { return E_NOTIMPL; }
  virtual HRESULT placeholder_29() { return E_NOTIMPL; }
  virtual HRESULT placeholder_30() { return E_NOTIMPL; }
  virtual HRESULT placeholder_31() { return E_NOTIMPL; }
  virtual HRESULT placeholder_32() { return E_NOTIMPL; }
  // In metres
  static constexpr int get_position_slot = 33;
  virtual HRESULT get_position(IVector3D** result) = 0;
  // In metres
  static constexpr int get_size_slot = 34;
  virtual HRESULT get_size(IVector3D** result) = 0;
  virtual HRESULT placeholder_35() { return E_NOTIMPL; }
  virtual HRESULT placeholder_36() { return E_NOTIMPL; }
  // The flag that every group of the builder's walk gets
  static constexpr int set_group_flag_slot = 37;
  virtual HRESULT set_group_flag(WordBool value) = 0;
  static constexpr int get_locks_slot = 38;
  virtual HRESULT get_locks(IDimensionLocks** result) = 0;
  virtual HRESULT placeholder_39() { return E_NOTIMPL; }
  virtual HRESULT placeholder_40() { return E_NOTIMPL; }
};

// A group entity.
struct IGroup : IEntity {
  using parent = IEntity;
  static constexpr GUID iid{"{247FE6F2-593A-4922-87EF-7C7F22687550}"};
  static constexpr int get_children_slot = 41;
  virtual HRESULT get_children(IEntityList** result) = 0;
};

// An entity that carries a material (blocks and loaded solids).
struct IMaterialEntity : IEntity {
  using parent = IEntity;
  static constexpr GUID iid{"{EFB7C78B-CD38-474E-9373-88D515AD2B83}"};
};

// The host's main window; it may also answer IProgress and IMessagePump.
struct IMainWindow : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{4FA62AB4-47AE-48B8-B82A-6326592E92C9}"};
  // The window handle
  static constexpr int get_handle_slot = 3;
  virtual HRESULT get_handle(std::int32_t* result) = 0;
  virtual HRESULT placeholder_4() { return E_NOTIMPL; }
  virtual HRESULT placeholder_5() { return E_NOTIMPL; }
  virtual HRESULT placeholder_6() { return E_NOTIMPL; }
  // The handle of the host's icon
  static constexpr int get_icon_slot = 7;
  virtual HRESULT get_icon(std::int32_t* result) = 0;
  // The host's font name
  static constexpr int get_font_name_slot = 8;
  virtual HRESULT get_font_name(WideString* result) = 0;
};

// The host's loaded plug-ins.
struct IPluginList : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{A9046EC6-D9B9-4982-9534-1972DAF39CDC}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  static constexpr int get_item_slot = 4;
  virtual HRESULT get_item(std::int32_t index, IPluginEntry** result) = 0;
  static constexpr int get_count_slot = 5;
  virtual HRESULT get_count(std::int32_t* result) = 0;
};

// One loaded plug-in.
struct IPluginEntry : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{720B99C7-9719-4421-9D2A-CEC4E5C30F9B}"};
  virtual HRESULT placeholder_3() { return E_NOTIMPL; }
  virtual HRESULT placeholder_4() { return E_NOTIMPL; }
  // Out the plug-in's object; may be nil
  static constexpr int get_object_slot = 5;
  virtual HRESULT get_object(IInterface** result) = 0;
};

}  // namespace host
