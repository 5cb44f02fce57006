// Every named operation of the host's interfaces sits in the slot the host calls, and every
// interface ends where the next generation's first operation begins.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/T7_TLB.h"
#include "host/hapi.hooks.h"
#include "host/hapi.nplugins.h"
#include "host/hapi.plugins.h"
#include "host/hapi.structure.h"

namespace {

// The slot of a virtual function, from its member pointer as the Itanium C++ ABI encodes it:
// one plus the byte offset of the function's entry in the virtual table.
template <class F>
int slot_of(F f) {
  // The encoding is a pair of words, the function part and the this-adjustment. Another layout
  // would make the copy below read the wrong bytes, so a differing size stops the build.
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t raw[2];
  // A member pointer cannot be cast to an integer, so its bytes are copied out instead.
  std::memcpy(raw, &f, sizeof raw);
  // Entries are pointer-sized, so their byte offsets are multiples of that size and the added one
  // is what remains. These checks don't stop the run, since a fatal assertion cannot be used in a
  // function that returns a value.
  EXPECT_EQ(raw[0] % sizeof(void*), 1u) << "not a virtual function";
  EXPECT_EQ(raw[1], 0u) << "this-adjustment: not a single-inheritance interface";
  // The division drops the added one. With 8-byte pointers, slot 8 lies at byte 64 and is encoded
  // as 65, and 65 / 8 gives 8 again.
  return static_cast<int>(raw[0] / sizeof(void*));
}

// One row of the table below. The name is carried along only so that a failure can say which
// operation moved.
struct Slot {
  const char* name;
  int actual;
  int expected;
};

// Builds a row from the unquoted names, so SLOT(IApplication1, message_box, 8) is labelled
// "IApplication1::message_box". An operation that is renamed or removed breaks the build here. An
// inherited name works too: its pointer has the base's type, but the slot is the same under single
// inheritance.
#define SLOT(I, f, n) \
  Slot { #I "::" #f, slot_of(&host::I::f), n }

// Slots count from 0, and QueryInterface, AddRef and Release take 0 to 2, so an interface's own
// operations start at 3. The placeholder rows pin the operations without a name of their own. For
// example, placeholder_17 holds slot 17 of IApplication1 and get_plugin_list of IApplication2
// follows at 18. Dropping an operation ahead of them would give 16 and 17, and both rows would
// fail.
TEST(HostInterfaces, NamedOperationsSitInTheirSlots) {
  // The member pointers are decoded while this array is being filled, so a failure inside slot_of
  // is reported before the loop and without the row's name.
  const Slot slots[] = {
      SLOT(IApplication1, message_box, 8),
      SLOT(IApplication1, get_project, 11),
      SLOT(IApplication1, get_main_window, 12),
      SLOT(IApplication1, placeholder_17, 17),
      SLOT(IApplication2, get_plugin_list, 18),
      SLOT(IApplication, get_current_project, 19),
      SLOT(IProject1, get_selection, 17),
      SLOT(IProject1, placeholder_26, 26),
      SLOT(IProject2, new_block, 29),
      SLOT(IProject2, new_group, 30),
      SLOT(IProject2, placeholder_31, 31),
      SLOT(IProject3, new_article, 32),
      SLOT(IProject, placeholder_34, 34),
      SLOT(ISelection1, clear, 3),
      SLOT(ISelection1, add, 4),
      SLOT(ISelection1, group, 6),
      SLOT(ISelection1, ungroup, 7),
      SLOT(ISelection1, load_file, 11),
      SLOT(ISelection1, get_entities, 15),
      SLOT(ISelection, placeholder_17, 17),
      SLOT(IEntityList1, get_item, 4),
      SLOT(IEntityList1, get_count, 5),
      SLOT(IEntityList, get_enumerator, 6),
      SLOT(IEntityEnumerator, get_current, 3),
      SLOT(IEntityEnumerator, move_next, 4),
      SLOT(IVector3D, get_x, 3),
      SLOT(IVector3D, set_x, 4),
      SLOT(IVector3D, get_y, 5),
      SLOT(IVector3D, set_y, 6),
      SLOT(IVector3D, get_z, 7),
      SLOT(IVector3D, set_z, 8),
      SLOT(IDimensionLocks, set_lock_x, 4),
      SLOT(IDimensionLocks, set_lock_y, 6),
      SLOT(IDimensionLocks, set_lock_z, 8),
      SLOT(IPropertyList, set_value, 5),
      SLOT(IPropertyList, placeholder_8, 8),
      SLOT(IEntity, get_name, 4),
      SLOT(IEntity, get_properties, 12),
      SLOT(IEntity, set_name, 16),
      SLOT(IEntity, set_article_flag, 19),
      SLOT(IEntity, set_parent, 25),
      SLOT(IEntity, get_position, 33),
      SLOT(IEntity, get_size, 34),
      SLOT(IEntity, set_group_flag, 37),
      SLOT(IEntity, get_locks, 38),
      SLOT(IGroup, get_children, 41),
      SLOT(IMaterialEntity, get_locks, 38),
      SLOT(IMainWindow, get_handle, 3),
      SLOT(IMainWindow, get_icon, 7),
      SLOT(IMainWindow, get_font_name, 8),
      SLOT(IPluginList, get_item, 4),
      SLOT(IPluginList, get_count, 5),
      SLOT(IPluginEntry, get_object, 5),
      SLOT(IPlugin, get_id, 3),
      SLOT(IImportPlugin, get_command_caption, 4),
      SLOT(IImportPlugin, execute, 5),
      SLOT(INPlugin_init, plugin_init, 3),
      SLOT(INPlugin_done, done, 3),
      SLOT(IImportListener, import_completed, 3),
      SLOT(IMeshImport, convert, 4),
      SLOT(IProgress, get_position, 4),
      SLOT(IProgress, set_max, 6),
      SLOT(IProgress, set_position, 7),
      SLOT(IProgress, set_text, 8),
      SLOT(IProgress, can_continue, 9),
      SLOT(IMessageHandler, handle_message, 3),
      SLOT(IMessagePump, add_handler, 3),
      SLOT(IMessagePump, remove_handler, 4),
      SLOT(INEventService, get_event_targets, 9),
      SLOT(INHostServices, get_event_service, 3),
      SLOT(INHostServices, get_window_sync_service, 4),
      SLOT(INFormatProvider, get_format_settings, 5),
      SLOT(INEntity, get_children, 3),
      SLOT(INEntity, placeholder_42, 42),
      SLOT(INSelection, get_entities, 3),
      SLOT(INSelection, deselect_all, 10),
      SLOT(INSelection, select, 12),
      SLOT(INSelection, placeholder_21, 21),
      SLOT(INCenterSource, get_center_point, 5),
      SLOT(INProject, get_origin, 16),
      SLOT(INProject, get_selection, 45),
      SLOT(INProject, get_center_source, 47),
      SLOT(INSolid, apply_changes, 41),
      SLOT(INSolid, get_texture_matrix, 46),
      SLOT(INSolid, get_transformation, 47),
      SLOT(INSolid, set_texture_matrix, 51),
      SLOT(INSolid, set_transformation, 52),
      SLOT(INUpdateLock, begin_update, 3),
      SLOT(INUpdateLock, end_update, 4),
  };
  // The check goes on after a failure. One operation inserted or lost shows up as a run of rows
  // that are all off by the same amount, starting at the place of the mistake.
  for (const Slot& s : slots) EXPECT_EQ(s.actual, s.expected) << s.name;
}

// A wrong digit in an identifier still compiles and only shows when an interface is asked for by
// it, so the values are compared here with literals written out separately from the headers.
TEST(HostInterfaces, IdentifiersAreTheHostsOwn) {
  const struct {
    const char* name;
    platform::GUID actual;
    const char* expected;
  } ids[] = {
      {"IApplication1", host::IApplication1::iid, "{CB4AF0E4-71A9-47D4-8277-3FF69114C57F}"},
      {"IApplication", host::IApplication::iid, "{58FF9736-001F-427D-BFF1-36D030505BCD}"},
      {"IProject", host::IProject::iid, "{0BD68E8F-B4AF-4CA3-A9DF-A641B5F8880F}"},
      {"IEntity", host::IEntity::iid, "{DC7000AF-B69B-4F49-97F5-82A2070249DE}"},
      {"IGroup", host::IGroup::iid, "{247FE6F2-593A-4922-87EF-7C7F22687550}"},
      {"IMaterialEntity", host::IMaterialEntity::iid, "{EFB7C78B-CD38-474E-9373-88D515AD2B83}"},
      {"IImportPlugin", host::IImportPlugin::iid, "{73326794-2F24-4E1A-81DA-35F96DA146E5}"},
      {"INPlugin", host::INPlugin::iid, "{25E8BF4D-0B59-4B68-AA4E-EB080BAF66B7}"},
      {"IImportListener", host::IImportListener::iid, "{C857C4CB-F7EE-4F1C-B83E-8A88A07D4E83}"},
      {"IMeshImport", host::IMeshImport::iid, "{D618BF05-D894-4D63-93B8-FC5D7FB618C1}"},
      {"INSolid", host::INSolid::iid, "{ABDEB599-60C0-4DAD-9621-441CC8414BCF}"},
  };
  // The comparison is between texts, so the expected literals must keep the form to_string
  // produces: braces, hyphens and upper-case digits.
  for (const auto& id : ids) EXPECT_EQ(id.actual.to_string(), id.expected) << id.name;
}

}  // namespace
