#include "plugin/import.bxf2.plugin.h"

#include <string>

#include "platform/numbers.h"
#include "platform/widestring.h"

namespace plugin {

namespace {

using platform::check;
using platform::com_ptr;
using platform::HRESULT;
using platform::WideString;

constexpr const char* command_caption_format = "%0:s...";
constexpr const char* import_caption_format = "Import %0:s";
constexpr const char* bxf2_files = "BXF2 files";
constexpr const char* any_file = "Any file";

std::string upper_format_name() {
  std::string name = format_name;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return name;
}

}  // namespace

std::string import_caption() {
  return platform::format(import_caption_format, {upper_format_name()});
}

void for_each_plugin_object(host::IApplication& application,
                            const std::function<bool(platform::IInterface* object)>& visit) {
  com_ptr<host::IPluginList> list;
  check(application.get_plugin_list(list.put()));
  if (!list) return;
  std::int32_t count = 0;
  check(list->get_count(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    com_ptr<host::IPluginEntry> entry;
    check(list->get_item(i, entry.put()));
    com_ptr<platform::IInterface> object;
    // A missing entry is passed over like a missing object.
    if (entry) check(entry->get_object(object.put()));
    if (!visit(object.get())) return;
  }
}

HRESULT CPlugin::get_id(WideString* result) {
  if (!result) return platform::E_POINTER;
  result->clear();
  return platform::safecall_guard([&] { *result = platform::to_wide(plugin_id); });
}

HRESULT CPlugin::get_command_caption(WideString* result) {
  if (!result) return platform::E_POINTER;
  result->clear();
  return platform::safecall_guard([&] {
    *result = platform::to_wide(platform::format(command_caption_format, {upper_format_name()}));
  });
}

HRESULT CPlugin::execute() {
  // TODO(import command): the import command replaces this stub. Until it lands the command
  // fails rather than report an import that never ran.
  return platform::safecall_guard(
      [] { throw platform::Exception("The import command is not available yet"); });
}

void CPlugin::plugin_init(host::IApplication* application) {
  _application = com_ptr<host::IApplication>(application);
  _warning_dialog = std::make_unique<CImportBxfDialog>(import_caption());
  // TODO(host binding): hook_application(_application) binds the plug-in to the host here.
}

void CPlugin::done() {
  _open_dialog.reset();
  // TODO(host binding): unhook_application(_application) unbinds the plug-in here.
  CImportBxfDialog::destroy(std::move(_warning_dialog));
  _application = nullptr;
}

platform::TOpenDialog& CPlugin::get_open_dialog() {
  if (_open_dialog) return *_open_dialog;
  using platform::TOpenOption;
  auto dialog = std::make_unique<platform::TOpenDialog>();
  dialog->set_title(import_caption());
  dialog->set_filter(std::string(bxf2_files) + "|*.bxf2;*.zip" + "|" + any_file + "|*.*");
  dialog->set_default_ext("zip");
  dialog->set_options({TOpenOption::ofHideReadOnly, TOpenOption::ofAllowMultiSelect,
                       TOpenOption::ofFileMustExist, TOpenOption::ofEnableSizing});
  _open_dialog = std::move(dialog);
  return *_open_dialog;
}

void CPlugin::notify_plugins() {
  for_each_plugin_object(application(), [](platform::IInterface* object) {
    if (auto listener = platform::query_interface<host::IImportListener>(object))
      listener->import_completed();
    return true;
  });
}

host::IApplication& CPlugin::application() const {
  if (!_application) throw platform::Exception("The plug-in has not been started");
  return *_application;
}

}  // namespace plugin
