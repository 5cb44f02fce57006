// Every named operation of the host's interfaces sits in the slot its <name>_slot constant
// gives, and every interface ends where the next generation's first operation begins.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "conversion/uConversion_INTF.h"
#include "host/T7_TLB.h"
#include "host/hapi.hooks.h"
#include "host/hapi.nplugins.h"
#include "host/hapi.plugins.h"
#include "host/hapi.structure.h"
#include "lib/uEnumerators.h"

namespace {

// The slot of a virtual function, from its member pointer as the Itanium C++ ABI encodes it:
// one plus the byte offset of the function's entry in the virtual table.
template <class F>
int slot_of(F f) {
  // A member function pointer is two words in this ABI, the function word and the this adjustment.
  // Where the size differs, the build stops here instead of decoding the words wrongly.
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t raw[2];
  // A member pointer cannot be cast to an integer, so its bytes are copied out.
  std::memcpy(raw, &f, sizeof raw);
  // With 8-byte pointers, the function in slot 3 has the byte offset 24 and is encoded as 25: the
  // remainder is 1, and the division below drops it and gives 3. EXPECT is used because ASSERT
  // returns without a value and so does not compile in a function that returns int.
  EXPECT_EQ(raw[0] % sizeof(void*), 1u) << "not a virtual function";
  // The offset alone identifies the slot only while the this adjustment is 0.
  EXPECT_EQ(raw[1], 0u) << "this-adjustment: not a single-inheritance interface";
  return static_cast<int>(raw[0] / sizeof(void*));
}

// One row of the table: the slot the compiler gave the function against the slot it has to have.
// The name is there for the failure message.
struct Slot {
  const char* name;
  int actual;
  int expected;
};

// A named operation against its <name>_slot constant, the number the host's records use.
#define NAMED(T, f) \
  Slot { #T "::" #f, slot_of(&T::f), T::f##_slot }
// Adds the namespace, so SLOT(IEntity, get_name) compares the slot of host::IEntity::get_name with
// host::IEntity::get_name_slot.
#define SLOT(I, f) NAMED(host::I, f)
// A placeholder against the number in its name: where an interface ends.
#define PLACEHOLDER(I, n) \
  Slot { #I "::placeholder_" #n, slot_of(&host::I::placeholder_##n), n }

// Calls across the host's boundary go by position in the virtual table, so an operation inserted,
// dropped or moved in a declaration would make callers reach a different function without a
// compile error. The placeholders guard the gaps between named operations: placeholder_17 of
// IApplication1 has to sit in slot 17, and one operation too many before it would move it to 18.
// When an interface gains a named operation, it needs a row here as well.
TEST(HostInterfaces, NamedOperationsSitInTheirSlots) {
  // The rows are independent of each other and their order carries no meaning. A template type can
  // be passed to NAMED as long as it has one argument; a comma between two arguments would be read
  // as the end of the macro's first parameter.
  const Slot slots[] = {
      SLOT(IApplication1, message_box),
      SLOT(IApplication1, get_project),
      SLOT(IApplication1, get_main_window),
      PLACEHOLDER(IApplication1, 17),
      SLOT(IApplication2, get_plugin_list),
      SLOT(IApplication, get_current_project),
      SLOT(IProject1, get_selection),
      PLACEHOLDER(IProject1, 26),
      SLOT(IProject2, new_block),
      SLOT(IProject2, new_group),
      PLACEHOLDER(IProject2, 31),
      SLOT(IProject3, new_article),
      PLACEHOLDER(IProject, 34),
      SLOT(ISelection1, clear),
      SLOT(ISelection1, add),
      SLOT(ISelection1, group),
      SLOT(ISelection1, ungroup),
      SLOT(ISelection1, load_file),
      SLOT(ISelection1, get_entities),
      PLACEHOLDER(ISelection, 17),
      SLOT(IEntityList1, get_item),
      SLOT(IEntityList1, get_count),
      SLOT(IEntityList, get_enumerator),
      SLOT(IEntityEnumerator, get_current),
      SLOT(IEntityEnumerator, move_next),
      SLOT(IVector3D, get_x),
      SLOT(IVector3D, set_x),
      SLOT(IVector3D, get_y),
      SLOT(IVector3D, set_y),
      SLOT(IVector3D, get_z),
      SLOT(IVector3D, set_z),
      SLOT(IDimensionLocks, set_lock_x),
      SLOT(IDimensionLocks, set_lock_y),
      SLOT(IDimensionLocks, set_lock_z),
      SLOT(IPropertyList, set_value),
      PLACEHOLDER(IPropertyList, 8),
      SLOT(IEntity, get_name),
      SLOT(IEntity, get_properties),
      SLOT(IEntity, set_name),
      SLOT(IEntity, set_article_flag),
      SLOT(IEntity, set_parent),
      SLOT(IEntity, get_position),
      SLOT(IEntity, get_size),
      SLOT(IEntity, set_group_flag),
      SLOT(IEntity, get_locks),
      SLOT(IGroup, get_children),
      SLOT(IMaterialEntity, get_locks),
      SLOT(IMainWindow, get_handle),
      SLOT(IMainWindow, get_icon),
      SLOT(IMainWindow, get_font_name),
      SLOT(IPluginList, get_item),
      SLOT(IPluginList, get_count),
      SLOT(IPluginEntry, get_object),
      SLOT(IPlugin, get_id),
      SLOT(IImportPlugin, get_command_caption),
      SLOT(IImportPlugin, execute),
      SLOT(INPlugin_init, plugin_init),
      SLOT(INPlugin_done, done),
      SLOT(IImportListener, import_completed),
      SLOT(IMeshImport, convert),
      SLOT(IProgress, get_position),
      SLOT(IProgress, set_max),
      SLOT(IProgress, set_position),
      SLOT(IProgress, set_text),
      SLOT(IProgress, can_continue),
      SLOT(IMessageHandler, handle_message),
      SLOT(IMessagePump, add_handler),
      SLOT(IMessagePump, remove_handler),
      SLOT(INEventService, get_event_targets),
      SLOT(INHostServices, get_event_service),
      SLOT(INHostServices, get_window_sync_service),
      SLOT(INFormatProvider, get_format_settings),
      SLOT(INEntity, get_children),
      PLACEHOLDER(INEntity, 42),
      SLOT(INSelection, get_entities),
      SLOT(INSelection, deselect_all),
      SLOT(INSelection, select),
      PLACEHOLDER(INSelection, 21),
      SLOT(INCenterSource, get_center_point),
      SLOT(INProject, get_origin),
      SLOT(INProject, get_selection),
      SLOT(INProject, get_center_source),
      SLOT(INSolid, apply_changes),
      SLOT(INSolid, get_texture_matrix),
      SLOT(INSolid, get_transformation),
      SLOT(INSolid, set_texture_matrix),
      SLOT(INSolid, set_transformation),
      SLOT(INUpdateLock, begin_update),
      SLOT(INUpdateLock, end_update),
      // Declared by other layers, answered by the host.
      NAMED(lib::IIterator<host::INEntity>, getEnumerator),
      NAMED(lib::IIterator<host::INEntity>, get_current),
      NAMED(lib::IIterator<host::INEntity>, moveNext),
      NAMED(conversion::IFormatSettings, get_name),
      NAMED(conversion::IFormatSettings, get_caption),
      NAMED(conversion::IFormatSettings, get_style_name),
      NAMED(conversion::IFormatSettings, get_units_name),
      NAMED(conversion::IFormatSettings, get_style),
      NAMED(conversion::IFormatSettings, get_units),
      NAMED(conversion::IFormatSettings, get_precision),
      NAMED(conversion::IFormatSettings, get_flags),
      NAMED(conversion::IFormatSettings, set_style_name),
      NAMED(conversion::IFormatSettings, set_units_name),
      NAMED(conversion::IFormatSettings, set_style),
      NAMED(conversion::IFormatSettings, set_units),
      NAMED(conversion::IFormatSettings, set_precision),
      NAMED(conversion::IFormatSettings, set_flags),
      NAMED(conversion::IFormatSettings, get_step),
      NAMED(conversion::IFormatSettings, format_value_units),
      NAMED(conversion::IFormatSettings, format_value),
      NAMED(conversion::IFormatSettings, parse_value_or_default),
      NAMED(conversion::IFormatSettings, parse_value),
  };
  // EXPECT lets the loop go on, so one run lists every operation that has moved. After an
  // insertion that is the inserted place and whatever follows it, which makes the first name
  // reported the place to look.
  for (const Slot& s : slots) EXPECT_EQ(s.actual, s.expected) << s.name;
}

// Interfaces are found by identifier at run time, so a single wrong digit still compiles and then
// makes QueryInterface answer E_NOINTERFACE. The texts are written out a second time here so that
// an accidental change to a declaration is noticed.
TEST(HostInterfaces, IdentifiersAreTheHostsOwn) {
  const struct {
    const char* name;
    // Held as the parsed value, so the comparison covers the parsing of the declared text as well
    // as the text itself.
    platform::GUID actual;
    // Must be written the way to_string prints it, in upper case and with braces, because the
    // comparison below is one of text.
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
  // Comparing text rather than GUID values makes a failure print both identifiers in readable
  // form.
  for (const auto& id : ids) EXPECT_EQ(id.actual.to_string(), id.expected) << id.name;
}

}  // namespace
