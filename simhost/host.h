// The simulated host as tests and the command-line tool drive it: it loads the plug-in module
// with dlopen as a host would, calls its create_object, starts, commands and stops the plug-in
// object, and shows what the plug-in did to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/sysutils.h"
#include "simhost/application.h"
#include "simhost/calls.h"
#include "simhost/dialog_script.h"
#include "simhost/meshload.h"
#include "simhost/plugin_list.h"

namespace simhost {

// The module cannot be loaded, or the plug-in object does not answer what the host asks of it.
class EHost : public platform::Exception {
 public:
  using Exception::Exception;
};

struct HostOptions {
  bool listener_probe = true;  // an import-listener probe in the plug-in list
  bool mesh_import = true;     // the model-file converter in the plug-in list
};

class Host {
 public:
  // The application with its main window and plug-in list; the dialog script becomes the
  // process's dialog driver until the host goes.
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads the module and asks its create_object for the plug-in object, which becomes the
  // first entry of the plug-in list. EHost when the module or its entry cannot be found.
  void load(const std::string& module_path);
  bool loaded() const { return _module != nullptr; }

  // The object create_object gave (its identity); nil when none.
  platform::IInterface* plugin() const { return _plugin.get(); }
  template <class I>
  platform::com_ptr<I> plugin_as() const {
    return platform::query_interface<I>(_plugin.get());
  }

  // plugin_init and done with the application; whatever the plug-in raises passes on.
  void start();
  void stop();

  // The command's operations; the out string is given as the plug-in left it.
  platform::HRESULT get_id(platform::WideString& id) const;
  platform::HRESULT get_command_caption(platform::WideString& caption) const;
  platform::HRESULT execute() const;

  // Drops the host's references to the plug-in object (its own and the list entry's) and
  // returns what the last Release answered: 0 when the object was destroyed.
  std::int32_t release_plugin();
  // Releases the plug-in object, then unloads the module.
  void unload();

  CApplication& application() const { return *_application; }
  // The one project with its entity tree and selection (dump.h prints it).
  CProject& project() const { return _application->project(); }
  CMainWindow& main_window() const { return *_main_window; }
  CPluginList& plugins() const { return *_plugins; }
  // Nil when left out by the options.
  CImportListenerProbe* probe() const { return _probe.get(); }
  CMeshload* meshload() const { return _meshload.get(); }
  CProgress& progress() const { return _main_window->progress(); }
  CMessagePump& message_pump() const { return _main_window->message_pump(); }
  CHostServices& services() const { return _application->services(); }
  CDialogScript& dialogs() { return _dialogs; }
  CallLog& calls() const { return *_calls; }
  const std::vector<MessageBoxRecord>& message_boxes() const {
    return _application->message_boxes();
  }

 private:
  template <class I>
  platform::com_ptr<I> require() const;

  CallLogPtr _calls;
  platform::com_ptr<CMainWindow> _main_window;
  platform::com_ptr<CPluginList> _plugins;
  platform::com_ptr<CApplication> _application;
  platform::com_ptr<CImportListenerProbe> _probe;
  platform::com_ptr<CMeshload> _meshload;
  CDialogScript _dialogs;
  platform::TDialogDriver* _previous_driver = nullptr;
  void* _module = nullptr;
  platform::com_ptr<platform::IInterface> _plugin;
};

}  // namespace simhost
