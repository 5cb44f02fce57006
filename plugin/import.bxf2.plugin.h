// The plug-in object that the host creates through the module's entry: it answers the
// plug-in interfaces, owns the command's file-open dialog and resize warning, and tells the
// host's other plug-ins when an import has completed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/hapi.nplugins.h"
#include "host/hapi.plugins.h"
#include "platform/com.h"
#include "platform/dialogs.h"
#include "plugin/import.bxf2.warning.h"

namespace plugin {

// The command's identifier and the format name that its texts carry upper-cased.
inline constexpr const char* plugin_id = "import.bxf2";
inline constexpr const char* format_name = "bxf2";

// "Import BXF2": the open dialog's title and the warning's caption.
std::string import_caption();

// Calls visit with the object of every loaded plug-in, in the list's order, nil objects
// included, until visit returns false. A failing host call raises EOleSysError.
void for_each_plugin_object(host::IApplication& application,
                            const std::function<bool(platform::IInterface* object)>& visit);

// The host model file beside a 3D file: its folder, its base name without leading and trailing
// blanks and control characters, ".meb".
std::string mesh_file_name(std::string_view path);
// A staged BXF2 file's name as the user knows it: without the staging counter's prefix.
std::string original_name(std::string_view staged_name);

class CPlugin : public platform::TInterfacedObject<host::IImportPlugin, host::INPlugin_done,
                                                   host::INPlugin_init, host::INPlugin> {
 public:
  platform::HRESULT get_id(platform::WideString* result) override;
  platform::HRESULT get_command_caption(platform::WideString* result) override;
  platform::HRESULT execute() override;

  void plugin_init(host::IApplication* application) override;
  void done() override;

  // Created and set up on the first call; the same dialog until done.
  platform::TOpenDialog& get_open_dialog();
  // Calls the first operation of every loaded plug-in that listens for imports.
  void notify_plugins();

  // The application given to plugin_init; raises when the plug-in has not been started.
  host::IApplication& application() const;
  CImportBxfDialog* warning_dialog() const { return _warning_dialog.get(); }

 private:
  platform::com_ptr<host::IApplication> _application;
  std::unique_ptr<platform::TOpenDialog> _open_dialog;
  std::unique_ptr<CImportBxfDialog> _warning_dialog;
};

}  // namespace plugin
